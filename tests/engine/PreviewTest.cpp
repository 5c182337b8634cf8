/*
 * Drives engine::PreviewJob with a clock the test moves by hand and records every callback. It
 * checks that pictures follow the clock, that pause holds them and silences pullAudio, that late
 * pictures are dropped, and that stop ends a run with no completion. It also covers a failed
 * start, the picture layout and the unpaced count. Each test starts a job, polls with waitFor,
 * moves ManualClock through play or advance, and stops the job before reading Recorder under its
 * mutex.
 */
#include "EngineTestSupport.h"
#include "engine/PreviewJob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace enginetest;

namespace {

// A clock the test moves by hand.
class ManualClock : public engine::PreviewClock {
public:
    double now() override { return now_.load(); }
    void setPaused(bool paused) override { paused_ = paused; }
    // Time moves only while paused_ is false, as setPaused last left it. This is how a paused
    // clock stands still.
    void advance(double seconds) {
        if (!paused_) now_ = now_.load() + seconds;
    }
    std::atomic<double> now_{0.0};
    std::atomic<bool> paused_{false};
};

// Callbacks may arrive off the test's thread, so every field is read and written under m.
struct Recorder {
    std::mutex m;
    std::vector<double> pictures;  // pts
    std::vector<double> positions;
    int completions = 0;
    std::string error;
    engine::PreviewCallbacks callbacks() {
        engine::PreviewCallbacks c;
        c.picture = [this](std::shared_ptr<const engine::Picture> p) {
            std::lock_guard<std::mutex> lock(m);
            pictures.push_back(p->pts);
        };
        c.position = [this](double s) {
            std::lock_guard<std::mutex> lock(m);
            positions.push_back(s);
        };
        c.complete = [this](const std::string& e) {
            std::lock_guard<std::mutex> lock(m);
            ++completions;
            error = e;
        };
        return c;
    }
    size_t pictureCount() {
        std::lock_guard<std::mutex> lock(m);
        return pictures.size();
    }
    int completionCount() {
        std::lock_guard<std::mutex> lock(m);
        return completions;
    }
};

// Moves the clock one frame at a time, giving the job time to hand over each picture.
void play(ManualClock& clock, Recorder& rec, double seconds, double step) {
    // The small tolerance keeps a floating sum from adding an extra step. For example, 0.4 s at
    // 0.1 s steps gives four steps.
    for (double t = 0; t < seconds - 1e-9; t += step) {
        size_t before = rec.pictureCount();
        clock.advance(step);
        // Waits at most 200 × 2 ms = 400 ms for a new picture, and moves on early once one
        // arrives.
        for (int i = 0; i < 200 && rec.pictureCount() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Polls every 5 ms, so 5000 ms allows 1000 tries. The last check lets a condition that becomes
// true at the deadline still count.
bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// Uses half a second of each clip at 10 frames a second, which makes 1 s in all. The pictures are
// due at 0.0, 0.1, …, 0.9.
engine::Timeline oneSecondComposition() {
    engine::Timeline t = twoClips(fixtures::videoWithSound(1.0, 160, 120, "25"),
                                  fixtures::videoWithSound(1.0, 160, 120, "25"), 0.5, 160, 120, 10);
    return t;
}

TEST(Preview, PicturesFollowTheClockPauseHoldsAndTheEndCompletesOnce) {
    auto clock = std::make_shared<ManualClock>();
    Recorder rec;
    engine::PreviewJob job;
    ASSERT_TRUE(job.start(oneSecondComposition(), clock, rec.callbacks()));
    // The picture at 0 comes without the clock moving. The 100 ms that follow prove nothing else
    // does.
    ASSERT_TRUE(waitFor([&] { return rec.pictureCount() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rec.pictureCount(), 1u) << "no picture before the clock reaches it";

    // Four steps of 0.1 s bring pictures 0.1 to 0.4, which makes five in all.
    play(*clock, rec, 0.4, 0.1);
    EXPECT_EQ(rec.pictureCount(), 5u);

    job.pause();
    EXPECT_TRUE(job.paused());
    clock->advance(0.3);  // a paused clock stands still
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(rec.pictureCount(), 5u);
    std::vector<float> sound(64, 1.0f);
    // Even paused, a pull returns the full 32 frames, filled with zeros.
    EXPECT_EQ(job.pullAudio(sound.data(), 32), 32u);
    EXPECT_EQ(sound[0], 0.0f) << "paused sound is silence";

    job.resume();
    // Another 0.7 s takes the clock to 1.1, past the 1 s end, so the run completes.
    play(*clock, rec, 0.7, 0.1);
    ASSERT_TRUE(waitFor([&] { return rec.completionCount() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    job.stop();

    std::lock_guard<std::mutex> lock(rec.m);
    EXPECT_EQ(rec.completions, 1);
    EXPECT_EQ(rec.error, "");
    ASSERT_EQ(rec.pictures.size(), 10u) << "one picture per frame at 10 frames a second";
    for (size_t i = 0; i < rec.pictures.size(); ++i) EXPECT_NEAR(rec.pictures[i], i * 0.1, 1e-9);
    ASSERT_GE(rec.positions.size(), 3u);
    for (size_t i = 1; i < rec.positions.size(); ++i) EXPECT_GE(rec.positions[i], rec.positions[i - 1]);
    // The last position reported equals the composition's length.
    EXPECT_DOUBLE_EQ(rec.positions.back(), 1.0);
}

TEST(Preview, LatePicturesAreDropped) {
    auto clock = std::make_shared<ManualClock>();
    Recorder rec;
    engine::PreviewJob job;
    ASSERT_TRUE(job.start(oneSecondComposition(), clock, rec.callbacks()));
    ASSERT_TRUE(waitFor([&] { return rec.pictureCount() == 1; }));
    // Let the renderer fill its queue: a picture is dropped only when a later one is due and ready.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // At 0.55 the picture due is 0.5. Pictures 0.1 to 0.4 are skipped, so only 0.0 and 0.5 arrive.
    clock->advance(0.55);  // pictures 0.1 to 0.4 are past their time
    ASSERT_TRUE(waitFor([&] { return rec.pictureCount() >= 2; }));
    // Leaves time for any stray extra picture to show up before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    job.stop();
    std::lock_guard<std::mutex> lock(rec.m);
    ASSERT_EQ(rec.pictures.size(), 2u);
    EXPECT_NEAR(rec.pictures[1], 0.5, 1e-9);
}

TEST(Preview, StopEndsWithoutCompletionAndNothingAfter) {
    auto clock = std::make_shared<ManualClock>();
    Recorder rec;
    engine::PreviewJob job;
    ASSERT_TRUE(job.start(oneSecondComposition(), clock, rec.callbacks()));
    ASSERT_TRUE(waitFor([&] { return rec.pictureCount() >= 1; }));
    job.stop();
    EXPECT_FALSE(job.running());
    const size_t pictures = rec.pictureCount();
    // After stop, even 5 s of clock movement produces no picture and no completion.
    clock->advance(5.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rec.pictureCount(), pictures);
    EXPECT_EQ(rec.completionCount(), 0);
}

TEST(Preview, SoundComesThroughPullAudio) {
    auto clock = std::make_shared<ManualClock>();
    Recorder rec;
    engine::PreviewJob job;
    // At 48000 Hz stereo, 4800 frames is 0.1 s and fills 2 × 4800 floats.
    ASSERT_TRUE(job.start(oneSecondComposition(), clock, rec.callbacks(), engine::PreviewAudioFormat{48000, 2}));
    std::vector<float> sound(2 * 4800);
    // Every pull counts: on a slow machine the first pulls get part of the
    // sound each, and what they took is not handed out again.
    size_t total = 0;
    float peak = 0;
    ASSERT_TRUE(waitFor([&] {
        const size_t got = job.pullAudio(sound.data(), 4800);
        // Only the got × 2 samples written by this pull are scanned for the peak.
        for (size_t i = 0; i < got * 2; ++i) peak = std::max(peak, std::abs(sound[i]));
        return (total += got) >= 4800;
    }));
    EXPECT_GT(peak, 0.1f) << "the fixture's tone is heard";
    job.stop();
}

TEST(Preview, ACompositionThatCannotPlayCompletesOnceWithTheReason) {
    engine::Timeline empty;
    empty.output.width = 160;
    empty.output.height = 120;
    empty.output.frameRate = 25;
    Recorder rec;
    engine::PreviewJob job;
    // start fails at once, yet the complete callback still fires exactly once. It carries the same
    // text as lastError, which is why the test waits for it.
    EXPECT_FALSE(job.start(empty, engine::makeMonotonicClock(), rec.callbacks()));
    EXPECT_FALSE(job.lastError().empty());
    ASSERT_TRUE(waitFor([&] { return rec.completionCount() == 1; }));
    job.stop();
    EXPECT_EQ(rec.completions, 1);
    EXPECT_EQ(rec.error, job.lastError());
}

TEST(Preview, PicturesAre32BitRgbAtTheOutputSize) {
    engine::Timeline t;
    t.output.width = 64;
    t.output.height = 48;
    t.output.frameRate = 10;
    // A 32x24 red source is stretched to the 64x48 output.
    ASSERT_TRUE(t.addVideoClip(fixtures::make("red_preview.mp4",
                                              "-f lavfi -i color=c=red:s=32x24:r=10:d=1 -c:v libx264 "
                                              "-preset ultrafast -pix_fmt yuv420p"),
                               0, 1, engine::ResizeMode::Stretch));
    std::mutex m;
    std::shared_ptr<const engine::Picture> first;
    engine::PreviewCallbacks callbacks;
    callbacks.picture = [&](std::shared_ptr<const engine::Picture> p) {
        std::lock_guard<std::mutex> lock(m);
        if (!first) first = p;
    };
    engine::PreviewJob job;
    // The clock never moves, so only the picture at 0 is expected.
    ASSERT_TRUE(job.start(t, std::make_shared<ManualClock>(), callbacks));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(m);
        return first != nullptr;
    }));
    job.stop();
    EXPECT_EQ(first->width, 64);
    EXPECT_EQ(first->height, 48);
    // Rows are stride bytes apart, so the buffer holds 48 rows of stride bytes each.
    ASSERT_EQ(first->data.size(), static_cast<size_t>(first->stride) * 48);
    // Row 24, column 32 at 4 bytes a pixel. The loose bounds of 40 and 200 leave room for
    // YUV-to-RGB rounding.
    const uint8_t* centre = first->data.data() + 24 * first->stride + 32 * 4;  // bytes B, G, R, 0xff
    EXPECT_LT(centre[0], 40);
    EXPECT_LT(centre[1], 40);
    EXPECT_GT(centre[2], 200);
    EXPECT_EQ(centre[3], 0xff);
}

TEST(Preview, RenderUnpacedCountsEveryPicture) {
    // Without a clock, every one of the 10 pictures of the 1 s composition at 10 frames a second
    // is rendered and counted.
    EXPECT_EQ(engine::PreviewJob::renderUnpaced(oneSecondComposition()), 10);
}

}  // namespace
