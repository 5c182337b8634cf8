// A seek during a preview shows exactly the picture asked for, then plays on
// from it, and the sound resumes at the same time. The clips carry their
// frame numbers as drawn blocks (clip A along the top, clip B along the
// bottom, so a fade between them still shows one of the two clearly) and a
// tone that starts 2 s into clip A; both are read back from what the
// preview hands over, never from the engine's own numbers.
#include "PictureTruth.h"
#include "engine/PreviewJob.h"
#include "engine/Transitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

using namespace picturetruth;

namespace {

constexpr int kRate = 25;
constexpr int kSampleRate = 48000;
constexpr int kBottomCode = 88;  // first row of clip B's number

// A numbered clip; `codeAtTop` draws the number in the top rows (black at
// the bottom), otherwise in the bottom rows (black at the top). Sound: a
// 440 Hz tone from 2 s on, silence before.
std::string numberedWithTone(const std::string& name, bool codeAtTop, const std::string& encode) {
    const std::string code = "if(mod(floor(N/pow(2\\,floor(X/" + std::to_string(kBlockWidth) + ")))\\,2)\\,235\\,16)";
    const std::string texture = "mod(X+2*Y+5*N\\,180)+40";
    const std::string top = codeAtTop ? code : "16";
    const std::string bottom = codeAtTop ? "16" : code;
    const std::string lum = "if(lt(Y\\," + std::to_string(kCodeRows) + ")\\," + top + "\\,if(gte(Y\\," +
                            std::to_string(kBottomCode) + ")\\," + bottom + "\\," + texture + "))";
    return makeFile(name, "-f lavfi -i \"color=c=black:s=160x120:r=25:d=6,format=yuv420p,geq=lum='" + lum +
                              "':cb=128:cr=128\" -f lavfi -i \"aevalsrc='if(gte(t\\,2)\\,0.5*sin(2*PI*440*t)\\,0)'"
                              ":s=48000:d=6\" " +
                              encode);
}

// Where a file's picture and sound start, in seconds after its earliest
// stream starts (the time both are read against), as ffprobe tells.
struct Starts {
    double video = 0.0, audio = 0.0;
};
Starts streamStarts(const std::string& path) {
    std::string out;
    fixtures::run(
        "ffprobe -v error -show_entries stream=codec_type,start_time -of csv=p=0 " + fixtures::shellQuote(path), &out);
    std::istringstream lines(out);
    std::string line;
    Starts s;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        const double at = std::atof(line.c_str() + comma + 1);
        (line.rfind("video", 0) == 0 ? s.video : s.audio) = at;
    }
    const double origin = std::min(s.video, s.audio);
    return {s.video - origin, s.audio - origin};
}

// The tone's first sample in the file, in seconds on the same time line,
// as the ffmpeg program decodes it (a codec's own delay included).
double toneOnset(const std::string& path) {
    const std::vector<float> sound = enginetest::decodeSound(path, kSampleRate);
    size_t i = 0;
    while (i < sound.size() && std::abs(sound[i]) < 0.1f) ++i;
    return streamStarts(path).audio + static_cast<double>(i) / kSampleRate;
}

// The number of the frame a file shows at `seconds`: the last that began by then.
int frameShownAt(const std::string& path, double seconds) {
    return static_cast<int>(std::floor((seconds - streamStarts(path).video) * kRate + 1e-6));
}

struct Container {
    const char* name;
    const char* encode;
};

// The preview's picture as 8-bit grey rows (its pixels are grey: B = G = R).
std::vector<unsigned char> greyRows(const engine::Picture& p, int firstRow) {
    std::vector<unsigned char> grey;
    for (int y = firstRow; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) grey.push_back(p.data[static_cast<size_t>(y) * p.stride + x * 4 + 1]);
    return grey;
}

// A clock moved by hand. With `countsSound` it is a sound device's clock:
// it reads the frames the test pulled, less a device delay.
class TestClock : public engine::PreviewClock {
public:
    explicit TestClock(bool countsSound = false) : countsSound_(countsSound) {}
    double now() override {
        return countsSound_ ? std::max<int64_t>(0, heard_ - kDelay) / double(kSampleRate) : now_.load();
    }
    void setPaused(bool paused) override { paused_ = paused; }
    bool countsPulledSound() const override { return countsSound_; }
    void advance(double seconds) {
        if (!paused_) now_ = now_.load() + seconds;
    }
    void heard(int64_t frames) { heard_ += frames; }
    static constexpr int64_t kDelay = 2048;  // frames handed over but not yet heard

private:
    const bool countsSound_;
    std::atomic<double> now_{0.0};
    std::atomic<int64_t> heard_{0};
    std::atomic<bool> paused_{false};
};

struct Shown {
    std::mutex m;
    std::vector<std::shared_ptr<const engine::Picture>> pictures;
    engine::PreviewCallbacks callbacks() {
        engine::PreviewCallbacks c;
        c.picture = [this](std::shared_ptr<const engine::Picture> p) {
            std::lock_guard<std::mutex> lock(m);
            pictures.push_back(std::move(p));
        };
        return c;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m);
        return pictures.size();
    }
    std::shared_ptr<const engine::Picture> at(size_t i) {
        std::lock_guard<std::mutex> lock(m);
        return pictures.at(i);
    }
    // Waits up to 20 s for picture number `i` to be handed over.
    std::shared_ptr<const engine::Picture> await(size_t i) {
        for (int n = 0; n < 4000 && count() <= i; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return count() > i ? at(i) : nullptr;
    }
};

// A 4 s then B 1 s to 5 s, a fade from 3 s to 5 s on the composition (-1 to 1 around the cut).
engine::Timeline composition(const std::string& a, const std::string& b) {
    engine::Timeline t;
    t.output.width = 160;
    t.output.height = 120;
    t.output.frameRate = kRate;
    EXPECT_TRUE(t.addVideoClip(a, 0, 4, engine::ResizeMode::Stretch));
    EXPECT_TRUE(t.addAudioClip(a, 0, 4));
    EXPECT_TRUE(t.addVideoClip(b, 1, 5, engine::ResizeMode::Stretch));
    EXPECT_TRUE(t.addAudioClip(b, 1, 5));
    const auto& list = engine::transitionList();
    size_t fade = 0;
    while (fade < list.size() && list[fade].xfadeName != "fade") ++fade;
    EXPECT_TRUE(t.addTransition(static_cast<int>(fade), -1, 1));
    return t;
}

// Which clip's number a picture shows, and which number.
struct Seen {
    char clip;
    int number;
    bool operator==(const Seen& o) const { return clip == o.clip && number == o.number; }
};
std::ostream& operator<<(std::ostream& os, const Seen& s) { return os << s.clip << s.number; }

Seen seen(const engine::Picture& p) {
    const int a = frameNumber(greyRows(p, 0));
    const int b = frameNumber(greyRows(p, kBottomCode));
    if (a > 0 && b <= 0) return {'A', a};
    if (b > 0 && a <= 0) return {'B', b};
    return {'?', a * 1000 + b};  // zero in both (A's first frame) or neither readable
}

class PreviewSeekTruth : public ::testing::TestWithParam<Container> {
protected:
    std::string fileA() { return numberedWithTone(std::string("seekA.") + GetParam().name, true, GetParam().encode); }
    std::string fileB() { return numberedWithTone(std::string("seekB.") + GetParam().name, false, GetParam().encode); }
    engine::Timeline timeline() { return composition(fileA(), fileB()); }
    // What the preview shows at `seconds` outside the fade: the output
    // picture due then (the last of the 25 a second begun by then), which
    // shows A's source at the same time, B's from 1 s on after the cut at 4 s.
    Seen expectedAt(char clip, double seconds) {
        seconds = std::floor(seconds * kRate + 1e-6) / kRate;
        return clip == 'A' ? Seen{'A', frameShownAt(fileA(), seconds)}
                           : Seen{'B', frameShownAt(fileB(), 1.0 + seconds - 4.0)};
    }
};

TEST_P(PreviewSeekTruth, EachSeekShowsThePictureAskedForThenPlaysOn) {
    struct Step {
        double seconds;
        char clip;  // whose number the picture shows
    };
    const Step steps[] = {
        {1.52, 'A'}, {2.03, 'A'},  // between two frames: the earlier one
        {3.2, 'A'},                // in the fade, A still strong (10 %)
        {4.8, 'B'},                // in the fade, B strong (90 %)
        {6.0, 'B'},                // after the fade, going on
        {0.6, 'A'},                // backwards
        {5.0, 'B'},                // the fade's end: all B
    };
    auto clock = std::make_shared<TestClock>();
    Shown shown;
    engine::PreviewJob job;
    ASSERT_TRUE(job.start(timeline(), clock, shown.callbacks()));
    ASSERT_TRUE(shown.await(0));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.seconds);
        const size_t before = shown.count();
        std::string refusal;
        ASSERT_TRUE(job.seek(step.seconds, &refusal)) << refusal;
        auto first = shown.await(before);
        ASSERT_TRUE(first);
        const Seen expected = expectedAt(step.clip, step.seconds);
        EXPECT_EQ(seen(*first), expected);
        // The clock stood still: nothing more until it moves one frame on.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(shown.count(), before + 1);
        clock->advance(1.0 / kRate);
        auto second = shown.await(before + 1);
        ASSERT_TRUE(second);
        const Seen next = expectedAt(step.clip, step.seconds + 1.0 / kRate);
        EXPECT_EQ(next.number, expected.number + 1);
        EXPECT_EQ(seen(*second), next) << "plays on from the picture asked for";
    }
    job.stop();
}

TEST_P(PreviewSeekTruth, ASeekWhilePausedShowsThePictureAndStaysPaused) {
    auto clock = std::make_shared<TestClock>();
    Shown shown;
    engine::PreviewJob job;
    ASSERT_TRUE(job.start(timeline(), clock, shown.callbacks()));
    ASSERT_TRUE(shown.await(0));
    job.pause();
    ASSERT_TRUE(job.seek(2.6));
    auto picture = shown.await(1);
    ASSERT_TRUE(picture);
    EXPECT_EQ(seen(*picture), expectedAt('A', 2.6));
    EXPECT_TRUE(job.paused());
    clock->advance(1.0);  // a paused clock stands still, so nothing is due
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(shown.count(), 2u);
    job.resume();
    clock->advance(1.0 / kRate);
    picture = shown.await(2);
    ASSERT_TRUE(picture);
    EXPECT_EQ(seen(*picture), expectedAt('A', 2.64));
    job.stop();
}

// With a sound device's clock the composition resumes when the new sound is
// heard: the sound pulled after a seek to 1.96 s starts with 0.04 s of
// silence before clip A's tone (where the file has it, about 2 s), and the
// next picture waits for the device's delay.
TEST_P(PreviewSeekTruth, SoundResumesAtTheSeekTimeAndPicturesWaitForIt) {
    auto clock = std::make_shared<TestClock>(true);
    Shown shown;
    engine::PreviewJob job;
    ASSERT_TRUE(job.start(timeline(), clock, shown.callbacks(), {kSampleRate, 1}));
    ASSERT_TRUE(shown.await(0));
    std::vector<float> sound;
    std::vector<float> chunk(1024);
    const auto pull = [&](size_t frames) {
        const size_t target = sound.size() + frames;
        for (int n = 0; n < 4000 && sound.size() < target; ++n) {
            const size_t got = job.pullAudio(chunk.data(), std::min<size_t>(chunk.size(), target - sound.size()));
            sound.insert(sound.end(), chunk.begin(), chunk.begin() + got);
            clock->heard(static_cast<int64_t>(got));
            if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    pull(kSampleRate / 2);  // half a second plays, so the clock runs behind what was handed over
    // Every picture due by now has been handed over before the seek is asked for.
    const double due = clock->now() - 1.0 / kRate;
    for (int n = 0; n < 2000 && shown.at(shown.count() - 1)->pts < due; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sound.clear();
    const size_t before = shown.count();
    ASSERT_TRUE(job.seek(1.96));
    ASSERT_TRUE(shown.await(before));
    EXPECT_EQ(seen(*shown.at(before)), expectedAt('A', 1.96));

    pull(kSampleRate / kRate);  // 0.04 s handed over, none of it heard yet
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(shown.count(), before + 1) << "the next picture waits until its sound is heard";
    pull(TestClock::kDelay);
    ASSERT_TRUE(shown.await(before + 1));
    EXPECT_EQ(seen(*shown.at(before + 1)), expectedAt('A', 2.0));

    size_t onset = 0;
    while (onset < sound.size() && std::abs(sound[onset]) < 0.1f) ++onset;
    const double expected = (toneOnset(fileA()) - 1.96) * kSampleRate;
    EXPECT_NEAR(static_cast<double>(onset), expected, kSampleRate * 0.002) << "the tone begins where the file has it";
    job.stop();
}

// The second clip's file is opened and rolled forward on a helper thread
// before the cut: the first picture after the cut is still its first frame.
TEST_P(PreviewSeekTruth, AClipOpenedAheadOfTheCutStartsOnItsFirstFrame) {
    engine::Timeline t;
    t.output.width = 160;
    t.output.height = 120;
    t.output.frameRate = kRate;
    ASSERT_TRUE(t.addVideoClip(fileA(), 0, 4, engine::ResizeMode::Stretch));
    ASSERT_TRUE(t.addVideoClip(fileB(), 1, 3, engine::ResizeMode::Stretch));
    const std::string out = fixtures::tempDir() + "/ahead_" + GetParam().name + ".avi";
    const auto outcome = enginetest::saveAndWait(t, out);
    ASSERT_TRUE(outcome.error.empty()) << outcome.error;
    const auto frames = lumaFrames(out, 160, 120);
    ASSERT_EQ(frames.size(), 150u);
    for (int k = 96; k < 106; ++k) {
        const double at = static_cast<double>(k) / kRate;
        const auto& luma = frames[static_cast<size_t>(k)];
        if (k < 100) EXPECT_EQ(frameNumber(luma), frameShownAt(fileA(), at)) << "output frame " << k;
        else
            EXPECT_EQ(frameNumber(std::vector<unsigned char>(luma.begin() + kBottomCode * 160, luma.end())),
                      frameShownAt(fileB(), 1.0 + at - 4.0))
                << "output frame " << k;
    }
}

// A sound device pulls all the time: after a seek it gets no sound of the
// new time before the new picture shows (the tone of 2.5 s would otherwise
// run ahead of a picture still being decoded).
TEST_P(PreviewSeekTruth, TheDeviceGetsTheNewSoundOnlyOnceTheNewPictureShows) {
    auto clock = std::make_shared<TestClock>(true);
    Shown shown;
    engine::PreviewJob job;
    ASSERT_TRUE(job.start(timeline(), clock, shown.callbacks(), {kSampleRate, 1}));
    ASSERT_TRUE(shown.await(0));
    const size_t before = shown.count();
    ASSERT_TRUE(job.seek(2.5));
    std::vector<float> chunk(256);
    bool toneHeard = false;
    for (int n = 0; n < 4000 && !toneHeard; ++n) {
        const size_t got = job.pullAudio(chunk.data(), chunk.size());
        clock->heard(static_cast<int64_t>(got));
        const bool tone = std::any_of(chunk.begin(), chunk.begin() + got, [](float s) { return std::abs(s) > 0.1f; });
        if (tone) {
            toneHeard = true;
            EXPECT_GT(shown.count(), before) << "the tone of the new time came before its picture";
        }
        if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(toneHeard);
    job.stop();
}

TEST(PreviewSeek, RefusesWithoutAPreviewAndOutsideTheMovie) {
    engine::PreviewJob job;
    std::string refusal;
    EXPECT_FALSE(job.seek(1.0, &refusal));
    EXPECT_EQ(refusal, "No preview is playing");

    const std::string clip = fixtures::videoWithSound(1.0, 160, 120, "25");
    engine::Timeline t;
    t.output.width = 160;
    t.output.height = 120;
    t.output.frameRate = kRate;
    ASSERT_TRUE(t.addVideoClip(clip, 0, 1, engine::ResizeMode::Stretch));
    Shown shown;
    ASSERT_TRUE(job.start(t, std::make_shared<TestClock>(), shown.callbacks()));
    for (double bad : {-0.01, 1.05, std::nan("")}) {
        EXPECT_FALSE(job.seek(bad, &refusal)) << bad;
        EXPECT_NE(refusal.find("outside the movie"), std::string::npos) << refusal;
    }
    EXPECT_TRUE(job.seek(1.0, &refusal)) << "the end itself shows the last picture";
    job.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Containers, PreviewSeekTruth,
    ::testing::Values(Container{"mkv", "-c:v libx264 -preset ultrafast -g 25 -bf 2 -c:a pcm_s16le -f matroska"},
                      // Two seconds between key pictures in a program stream: a seek lands late and goes back.
                      Container{"mpg", "-c:v mpeg2video -q:v 2 -g 50 -bf 2 -c:a mp2 -f mpeg"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
