// Sound follows its picture: each clip's sound is a tone of its own, and
// where each tone is heard in the saved movie (its strength in 40 ms blocks)
// is compared with where the pairing rule puts it, worked out here from the
// case's lengths and window alone.
#include "EngineTestSupport.h"
#include "SoundOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

using namespace enginetest;
using soundoracle::kRate;

namespace {

constexpr double kToneA = 500.0;   // the first clip's sound
constexpr double kToneB = 1500.0;  // the second clip's sound
constexpr double kCut = 2.0;       // both pictures are 2 s long

std::string stereoTone(const std::string& name, double frequency, double seconds) {
    std::ostringstream args;
    args << "-f lavfi -i sine=f=" << frequency << ":r=48000:d=" << seconds << " -ac 2";
    return fixtures::make(name, args.str());
}

// 3 s of picture without sound.
std::string silentPicture() {
    return fixtures::make("picture.mp4",
                          "-f lavfi -i testsrc2=s=64x48:r=25:d=3 -c:v libx264 -preset ultrafast "
                          "-pix_fmt yuv420p");
}

// 3 s of picture with a tone of `frequency`: the clip's own sound.
std::string pictureWithTone(const std::string& name, double frequency) {
    std::ostringstream args;
    args << "-f lavfi -i testsrc2=s=64x48:r=25:d=3 -f lavfi -i sine=f=" << frequency
         << ":r=48000:d=3 -ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 160k -shortest";
    return fixtures::make(name, args.str());
}

enum class First { StillWithoutSound, ShorterAudio1, LongerAudio1, OwnSound, EmptyPicture };
enum class Window { None, BeforeCut, AcrossCut, AfterCut };

const char* name(First f) {
    switch (f) {
    case First::StillWithoutSound: return "StillWithoutSound";
    case First::ShorterAudio1: return "Audio1ShorterThanPicture";
    case First::LongerAudio1: return "Audio1LongerThanPicture";
    case First::OwnSound: return "OwnSound";
    case First::EmptyPicture: return "EmptyFirstPicture";
    }
    return "?";
}
const char* name(Window w) {
    switch (w) {
    case Window::None: return "NoTransition";
    case Window::BeforeCut: return "WindowBeforeCut";
    case Window::AcrossCut: return "WindowAcrossCut";
    case Window::AfterCut: return "WindowAfterCut";
    }
    return "?";
}

void PrintTo(First f, std::ostream* os) { *os << name(f); }
void PrintTo(Window w, std::ostream* os) { *os << name(w); }

// The window relative to the cut, as the transition is given.
std::pair<double, double> relativeWindow(Window w) {
    switch (w) {
    case Window::BeforeCut: return {-1.0, 0.0};
    case Window::AcrossCut: return {-0.5, 0.5};
    case Window::AfterCut: return {0.0, 1.0};
    case Window::None: break;
    }
    return {0.0, 0.0};
}

// The first clip's sound: how long it is, in seconds (0 for none).
double firstSoundLength(First f) {
    switch (f) {
    case First::ShorterAudio1: return 1.0;
    case First::LongerAudio1: return 3.5;
    case First::OwnSound: return 2.0;
    default: return 0.0;
    }
}

// Where the pairing rule says each tone is heard, and how loud (0 to 1).
struct Expected {
    double cut = kCut, movieEnd = 2 * kCut;
    bool window = false;
    double windowStart = 0, windowEnd = 0;
    double firstHeardUntil = 0;  // the first sound is heard from 0 to here
    double secondFrom = kCut;    // the second sound from here to the end

    explicit Expected(First first, Window w) {
        if (first == First::EmptyPicture) {
            // Only the second picture: its sound plays at once, the first
            // sound has no picture to go with.
            cut = 0.0;
            movieEnd = kCut;
            secondFrom = 0.0;
            return;
        }
        window = w != Window::None;
        auto [s, e] = relativeWindow(w);
        windowStart = cut + s;
        windowEnd = cut + e;
        const double length = firstSoundLength(first);
        const double stop = window ? windowEnd : cut;
        // A sound that reaches the cut goes on into the window (its handle);
        // a shorter one stops where it ends.
        firstHeardUntil = length >= cut ? stop : std::min(length, stop);
        secondFrom = window ? windowStart : cut;
    }
    double crossing(bool outgoing, double t) const {
        if (!window || t < windowStart) return outgoing ? 1.0 : 0.0;
        if (t >= windowEnd) return outgoing ? 0.0 : 1.0;
        const double p = (t - windowStart) / (windowEnd - windowStart) * 1.57079632679489661923;
        return outgoing ? std::cos(p) : std::sin(p);
    }
    double first(double t) const { return t < firstHeardUntil ? (window ? crossing(true, t) : 1.0) : 0.0; }
    double second(double t) const {
        return t >= secondFrom && t < movieEnd ? (window ? crossing(false, t) : 1.0) : 0.0;
    }
    // Blocks this close to a point where a tone starts or stops are not judged.
    bool nearEdge(double t) const {
        const std::set<double> edges{0.0, cut, windowStart, windowEnd, firstHeardUntil, secondFrom, movieEnd};
        for (double e : edges)
            if (std::fabs(t - e) < 0.07) return true;
        return false;
    }
};

class SoundPlacement : public ::testing::TestWithParam<std::tuple<First, Window>> {};

TEST_P(SoundPlacement, EachToneIsHeardUnderItsPicture) {
    const auto [first, window] = GetParam();
    engine::Timeline t;
    t.output.width = 64;
    t.output.height = 48;
    t.output.frameRate = 25;
    const std::string second = pictureWithTone("second.mp4", kToneB);
    // The first slot, added as the compose page adds it: picture, then sound
    // (an empty path holds a slot).
    switch (first) {
    case First::StillWithoutSound:
        ASSERT_TRUE(t.addVideoClip(fixtures::stillPng(64, 48), 0, kCut, engine::ResizeMode::Stretch));
        break;
    case First::EmptyPicture: EXPECT_FALSE(t.addVideoClip("", 0, kCut, engine::ResizeMode::Stretch)); break;
    default:
        ASSERT_TRUE(t.addVideoClip(first == First::OwnSound ? pictureWithTone("own.mp4", kToneA) : silentPicture(), 0,
                                   kCut, engine::ResizeMode::Stretch));
    }
    ASSERT_TRUE(t.addVideoClip(second, 1.0, 3.0, engine::ResizeMode::Stretch));
    switch (first) {
    case First::StillWithoutSound:
        EXPECT_FALSE(t.addAudioClip("", 0, kCut));
        EXPECT_EQ(t.lastRefusal(), "");
        break;
    case First::ShorterAudio1: ASSERT_TRUE(t.addAudioClip(stereoTone("a1.wav", kToneA, 1.0), 0, 1.0)); break;
    case First::LongerAudio1: ASSERT_TRUE(t.addAudioClip(stereoTone("a4.wav", kToneA, 4.0), 0, 3.5)); break;
    case First::OwnSound: ASSERT_TRUE(t.addAudioClip(pictureWithTone("own.mp4", kToneA), 0, kCut)); break;
    case First::EmptyPicture: ASSERT_TRUE(t.addAudioClip(stereoTone("a4.wav", kToneA, 4.0), 0, 2.0)); break;
    }
    ASSERT_TRUE(t.addAudioClip(second, 1.0, 3.0));
    if (window != Window::None) {
        auto [s, e] = relativeWindow(window);
        ASSERT_TRUE(t.addTransition(0, s, e)) << t.lastRefusal();
    }
    const std::string out = fixtures::tempDir() + "/placed.mov";
    const SaveOutcome saved = saveAndWait(t, out);
    ASSERT_TRUE(saved.started) << saved.error;
    ASSERT_EQ(saved.error, "");

    // Full strength of each tone as the same decoding reads its source.
    const std::vector<float> reference = decodeSound(stereoTone("ref.wav", kToneA, 1.0), kRate);
    const double full = soundoracle::toneAmplitude(reference, kRate / 4, 320, kToneA);
    ASSERT_GT(full, 0.05);

    const Expected expected(first, window);
    const std::vector<float> sound = decodeSound(out, kRate);
    ASSERT_GE(sound.size(), static_cast<size_t>((expected.movieEnd - 0.1) * kRate));
    const size_t block = 320;  // 40 ms
    int judged = 0;
    std::ostringstream wrong;
    for (size_t at = 0; at + block <= sound.size(); at += block / 2) {
        const double mid = (at + block / 2.0) / kRate;
        if (expected.nearEdge(mid) || mid > expected.movieEnd) continue;
        const double a = soundoracle::toneAmplitude(sound, at, block, kToneA) / full;
        const double b = soundoracle::toneAmplitude(sound, at, block, kToneB) / full;
        ++judged;
        if (std::fabs(a - expected.first(mid)) > 0.15 || std::fabs(b - expected.second(mid)) > 0.15)
            wrong << "\n  at " << mid << " s: first tone " << a << " (want " << expected.first(mid) << "), second tone "
                  << b << " (want " << expected.second(mid) << ")";
    }
    EXPECT_GT(judged, 30);
    EXPECT_EQ(wrong.str(), "");
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<First, Window>>& info) {
    return std::string(name(std::get<0>(info.param))) + "_" + name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Lengths, SoundPlacement,
                         ::testing::Combine(::testing::Values(First::StillWithoutSound, First::ShorterAudio1,
                                                              First::LongerAudio1, First::OwnSound),
                                            ::testing::Values(Window::None, Window::BeforeCut, Window::AcrossCut,
                                                              Window::AfterCut)),
                         caseName);

// An empty picture slot: the second clip's sound still plays under the
// second picture, and the first sound, without a picture, is not heard.
INSTANTIATE_TEST_SUITE_P(EmptySlot, SoundPlacement,
                         ::testing::Values(std::make_tuple(First::EmptyPicture, Window::None)), caseName);

// MP4 and MOV tell players how much of the encoder's priming to skip (an
// edit list), so a tone that starts at the movie's first sample is heard
// from its first sample, not after a frame of priming (about 21 ms).
TEST(SoundPlacementAtTheStart, ToneIsHeardFromTheFirstSampleWhereTheContainerSkipsPriming) {
    const std::vector<float> reference = decodeSound(stereoTone("ref.wav", kToneA, 1.0), kRate);
    const double full = soundoracle::toneAmplitude(reference, kRate / 4, 320, kToneA);
    constexpr size_t kFirst20Ms = kRate / 50;
    for (const std::string extension : {"mp4", "mov"}) {
        SCOPED_TRACE(extension);
        engine::Timeline t;
        t.output.width = 64;
        t.output.height = 48;
        t.output.frameRate = 25;
        ASSERT_TRUE(t.addVideoClip(silentPicture(), 0, 1.0, engine::ResizeMode::Stretch));
        ASSERT_TRUE(t.addAudioClip(stereoTone("a4.wav", kToneA, 4.0), 0, 1.0));
        const std::string out = fixtures::tempDir() + "/tone_from_zero." + extension;
        ASSERT_EQ(saveAndWait(t, out).error, "");
        const std::vector<float> sound = decodeSound(out, kRate);
        ASSERT_GE(sound.size(), kFirst20Ms * 2);
        EXPECT_NEAR(soundoracle::toneAmplitude(sound, 0, kFirst20Ms, kToneA) / full, 1.0, 0.2)
            << "the tone's strength in the movie's first 20 ms";
        EXPECT_NEAR(soundoracle::toneAmplitude(sound, kFirst20Ms, kFirst20Ms, kToneA) / full, 1.0, 0.2)
            << "in the next 20 ms";
    }
}

// With no picture at all (empty picture slots count as none) the sounds
// play back to back over black, each for its own length.
TEST(SoundPlacementWithoutPictures, SoundsPlayBackToBack) {
    engine::Timeline t;
    t.output.width = 64;
    t.output.height = 48;
    t.output.frameRate = 25;
    EXPECT_FALSE(t.addVideoClip("", 0, 1, engine::ResizeMode::Stretch));
    EXPECT_FALSE(t.addVideoClip("", 0, 1, engine::ResizeMode::Stretch));
    ASSERT_TRUE(t.addAudioClip(stereoTone("a4.wav", kToneA, 4.0), 0, 1.0));
    ASSERT_TRUE(t.addAudioClip(pictureWithTone("second.mp4", kToneB), 1.0, 3.0));
    const std::string out = fixtures::tempDir() + "/sounds.mov";
    const SaveOutcome saved = saveAndWait(t, out);
    ASSERT_EQ(saved.error, "");

    const std::vector<float> reference = decodeSound(stereoTone("ref.wav", kToneA, 1.0), kRate);
    const double full = soundoracle::toneAmplitude(reference, kRate / 4, 320, kToneA);
    const std::vector<float> sound = decodeSound(out, kRate);
    ASSERT_GE(sound.size(), static_cast<size_t>(2.9 * kRate));
    struct Heard {
        double at, first, second;
    };
    for (const Heard h : {Heard{0.5, 1, 0}, Heard{1.5, 0, 1}, Heard{2.5, 0, 1}}) {
        const size_t from = static_cast<size_t>(h.at * kRate);
        EXPECT_NEAR(soundoracle::toneAmplitude(sound, from, 320, kToneA) / full, h.first, 0.15) << h.at;
        EXPECT_NEAR(soundoracle::toneAmplitude(sound, from, 320, kToneB) / full, h.second, 0.15) << h.at;
    }
}

}  // namespace
