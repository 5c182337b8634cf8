// The control's parts that need no window: the initial state, the sound
// clock, the picture hand-over, the transition collection, and the SDL sound
// device on SDL's dummy driver.
#include "AudioClock.h"
#include "InitialState.h"
#include "PictureMailbox.h"
#include "SdlAudioOutput.h"
#include "TransitionCollection.h"
#include "control/VideoEditContract.h"

#include <gtest/gtest.h>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace videoedit;
using namespace std::chrono_literals;

// Every field is set to a non-default value, encoded and parsed back; the encoded size must equal
// the contract's fixed block size.
TEST(InitialState, RoundTripsEveryField) {
    InitialState state;
    state.keepAspectRatio = false;
    state.outputWidth = 640;
    state.outputHeight = 360;
    state.outputFrameRate = 29.97;
    state.outputFormat = 10;
    state.outputBitDepth = 24;
    state.audioOptionA = 3;
    state.audioOptionB = -2;
    state.audioOptionC = 0;
    state.audioSampleRate = 44100;
    const QByteArray bytes = encodeInitialState(state);
    ASSERT_EQ(bytes.size(), contract::kInitialStateSize);
    const InitialState back = parseInitialState(bytes);
    EXPECT_FALSE(back.keepAspectRatio);
    EXPECT_EQ(back.outputWidth, 640);
    EXPECT_EQ(back.outputHeight, 360);
    // 29.97 passes through the block's 32-bit float, so only a near match can be expected.
    EXPECT_NEAR(back.outputFrameRate, 29.97, 1e-4);
    EXPECT_EQ(back.outputFormat, 10);
    EXPECT_EQ(back.audioOptionA, 3);
    EXPECT_EQ(back.audioOptionB, -2);
    EXPECT_EQ(back.audioOptionC, 0);
    EXPECT_EQ(back.audioSampleRate, 44100);
}

// Each damaged block must give the defaults of a fresh InitialState. The last check shows that a
// valid header still lets zero fields fall back one by one.
TEST(InitialState, DamagedStatesGiveDefaults) {
    const InitialState defaults;
    QByteArray good = encodeInitialState({});
    QByteArray badMagic = good;
    badMagic[0] = 'X';
    QByteArray newerVersion = good;
    newerVersion[4] = 2;
    QByteArray garbageRate = good;
    const float nan = std::nanf("");
    // Offset 10 holds the frame rate's float32. A NaN fails the finiteness check, so only that
    // field falls back; the other fields already equal the defaults because good was encoded from
    // them.
    memcpy(garbageRate.data() + 10, &nan, 4);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"all zeros", QByteArray(contract::kInitialStateSize, '\0')},
        {"too short", good.left(100)},
        {"too long", good + QByteArray(10, '\1')},
        {"wrong magic", badMagic},
        {"newer version", newerVersion},
        {"rate not a number", garbageRate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const InitialState s = parseInitialState(c.bytes);
        // The flag is expected to be true in every case. The rejected blocks give the default
        // outright, and the NaN case keeps the true that good was encoded with.
        EXPECT_TRUE(s.keepAspectRatio);
        EXPECT_EQ(s.outputWidth, defaults.outputWidth);
        EXPECT_EQ(s.outputHeight, defaults.outputHeight);
        EXPECT_EQ(s.outputFrameRate, defaults.outputFrameRate);
        EXPECT_EQ(s.outputFormat, defaults.outputFormat);
        EXPECT_EQ(s.outputBitDepth, defaults.outputBitDepth);
    }
    // A valid header with zero fields keeps the flag but defaults the zeros.
    QByteArray zeros(contract::kInitialStateSize, '\0');
    // Copying the first 5 bytes gives a valid magic and version. Byte 5 stays 0, so the flag reads
    // false, while the zero width, rate and format take their defaults.
    memcpy(zeros.data(), good.constData(), 5);
    const InitialState s = parseInitialState(zeros);
    EXPECT_FALSE(s.keepAspectRatio);
    EXPECT_EQ(s.outputWidth, defaults.outputWidth);
    EXPECT_EQ(s.outputFrameRate, defaults.outputFrameRate);
    EXPECT_EQ(s.outputFormat, 8);
}

// The clock is built with 1000 Hz and a 100-frame buffer, so one report of 100 frames is 0.1 s of
// sound.
TEST(AudioClock, FollowsTheFramesHeardAndStallsWithTheSound) {
    // 1000 Hz and 100-frame buffers: a buffer is 0.1 s.
    AudioClock clock(1000, 100);
    const auto t0 = AudioClock::Clock::now();
    // Before any report the total is zero, so the clock answers 0 at any time.
    EXPECT_EQ(clock.nowAt(t0), 0.0);
    // Five reports of 100 frames arrive at 100 to 500 ms. The heard position at the last one is
    // (500 - 100 - 100) / 1000 = 0.3 s.
    for (int i = 1; i <= 5; ++i) clock.framesPlayed(100, t0 + i * 100ms);
    // 500 frames handed over; the device still plays the one before the
    // last buffer, so 300 frames were heard at the last report.
    EXPECT_NEAR(clock.nowAt(t0 + 500ms), 0.3, 1e-9);
    // 50 ms after the last report adds 0.05 s, which is within the 0.1 s cap of one buffer.
    EXPECT_NEAR(clock.nowAt(t0 + 550ms), 0.35, 1e-9);
    // No further buffer: the clock stops one buffer later instead of running on.
    EXPECT_NEAR(clock.nowAt(t0 + 900ms), 0.4, 1e-9);
    EXPECT_EQ(clock.totalFrames(), 500);
    // A late report never takes the clock back.
    clock.framesPlayed(10, t0 + 1000ms);
    // The heard position is now (510 - 100 - 10) / 1000 = 0.4 s, and lastAnswer_ keeps the answer
    // from ever dropping below 0.4.
    EXPECT_NEAR(clock.nowAt(t0 + 1000ms), 0.4, 1e-9);
}

TEST(AudioClock, StandsStillWhilePaused) {
    AudioClock clock(1000, 100);
    const auto t0 = AudioClock::Clock::now();
    for (int i = 1; i <= 5; ++i) clock.framesPlayed(100, t0 + i * 100ms);
    // Pausing at 550 ms freezes the answer at 0.3 + 0.05 = 0.35 s.
    clock.setPausedAt(true, t0 + 550ms);
    EXPECT_TRUE(clock.paused());
    EXPECT_NEAR(clock.nowAt(t0 + 5s), 0.35, 1e-9);
    // Resuming moves the report time to 5 s. The computed time restarts from 0.3 s, and
    // lastAnswer_ keeps 0.35 until 50 ms of wall time have passed; at 80 ms the clock gives 0.3 +
    // 0.08.
    clock.setPausedAt(false, t0 + 5s);
    EXPECT_NEAR(clock.nowAt(t0 + 5s), 0.35, 1e-9);         // holds until the sound catches up
    EXPECT_NEAR(clock.nowAt(t0 + 5s + 80ms), 0.38, 1e-9);  // then runs on from there
}

// put() must answer true only for the first picture after a take or a clear. take() must give the
// latest picture put and then nothing.
TEST(PictureMailbox, KeepsOnlyTheNewestAndWakesOnce) {
    PictureMailbox box;
    // Builds a picture with the given presentation time and hands it over as a pointer to const.
    auto picture = [](double pts) {
        auto p = std::make_shared<engine::Picture>();
        p->pts = pts;
        return std::shared_ptr<const engine::Picture>(p);
    };
    EXPECT_TRUE(box.put(picture(0.0)));
    EXPECT_FALSE(box.put(picture(0.04)));  // a wake-up is already on its way
    EXPECT_FALSE(box.put(picture(0.08)));
    auto taken = box.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->pts, 0.08);
    EXPECT_FALSE(box.take());
    EXPECT_TRUE(box.put(picture(0.12)));
    box.clear();
    EXPECT_FALSE(box.take());
    EXPECT_TRUE(box.put(picture(0.16)));
}

// The collection holds two names. Count is read as a VT_I2, and Item takes a zero-based VT_I2
// index.
TEST(TransitionCollection, CountItemAndTheirErrors) {
    TransitionCollection collection({"Fade", "Wipe left"});
    using fw::InvokeKind;
    using fw::Variant;
    const Variant count = collection.invoke(contract::dispid::CollectionCount, InvokeKind::PropertyGet, {});
    EXPECT_EQ(count, Variant::i2(2));
    // Index 1 gives the second name, so Item counts from zero.
    EXPECT_EQ(collection.invoke(contract::dispid::CollectionItem, InvokeKind::Method, {Variant::i2(1)}),
              Variant::bstr("Wipe left"));
    const struct {
        int dispid;
        InvokeKind kind;
        fw::VariantList args;
        const char* says;
    } failures[] = {
        {contract::dispid::CollectionItem, InvokeKind::Method, {Variant::i2(2)}, "out of range"},
        {contract::dispid::CollectionItem, InvokeKind::Method, {Variant::i2(-1)}, "out of range"},
        {contract::dispid::CollectionItem, InvokeKind::Method, {Variant::i4(0)}, "VT_I2"},
        {contract::dispid::CollectionItem, InvokeKind::Method, {}, "argument"},
        {contract::dispid::CollectionCount, InvokeKind::PropertyPut, {Variant::i2(1)}, "Count"},
        {7, InvokeKind::Method, {}, "DISPID 7"},
    };
    // Any call that returns normally is a failure. Each thrown error's text must contain the
    // expected fragment.
    for (const auto& f : failures) {
        try {
            collection.invoke(f.dispid, f.kind, f.args);
            ADD_FAILURE() << "no error for DISPID " << f.dispid;
        } catch (const fw::AutomationError& e) {
            EXPECT_NE(std::string(e.what()).find(f.says), std::string::npos) << e.what();
        }
    }
}

// The device on SDL's dummy driver pulls sound in real time; the clock
// follows what it pulled and holds while paused.
TEST(SdlAudioOutput, PullsSoundAndDrivesItsClockOnTheDummyDriver) {
    // The dummy driver is chosen before open(), so no real sound device is needed.
    qputenv("SDL_AUDIODRIVER", "dummy");
    std::atomic<int64_t> pulled{0};
    // The callback writes two floats per frame, counts every frame it is asked for and reports all
    // of them as filled.
    SdlAudioOutput output([&](float* out, size_t frames) {
        for (size_t i = 0; i < frames * 2; ++i) out[i] = 0.25f;
        pulled += int64_t(frames);
        return frames;
    });
    std::string error;
    ASSERT_TRUE(output.open(&error)) << error;
    EXPECT_GT(output.format().sampleRate, 0);
    EXPECT_EQ(pulled.load(), 0);  // opened stopped
    output.start();
    // The test polls until the clock passes 0.2 s. The 5 s deadline makes a stalled device fail
    // the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (output.clock()->now() < 0.2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const double playing = output.clock()->now();
    EXPECT_GE(playing, 0.2);
    EXPECT_GT(pulled.load(), 0);
    // Every frame the callback filled must have reached the clock as a played report.
    EXPECT_EQ(output.clock()->totalFrames(), pulled.load());

    // The pause is applied through whileLocked. After it, the next 200 ms must pull nothing and
    // leave the clock at heldAt.
    output.whileLocked([&] { output.clock()->setPaused(true); });
    const int64_t atPause = pulled.load();
    const double heldAt = output.clock()->now();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(pulled.load(), atPause);  // silence while paused, nothing pulled
    EXPECT_EQ(output.clock()->now(), heldAt);

    // After resuming, the clock must advance a further 0.1 s within 5 s, and new frames must be
    // pulled.
    output.whileLocked([&] { output.clock()->setPaused(false); });
    const auto later = std::chrono::steady_clock::now() + 5s;
    while (output.clock()->now() < heldAt + 0.1 && std::chrono::steady_clock::now() < later)
        std::this_thread::sleep_for(10ms);
    EXPECT_GE(output.clock()->now(), heldAt + 0.1);
    EXPECT_GT(pulled.load(), atPause);
}
