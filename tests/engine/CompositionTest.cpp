// What the saved movie shows and sounds like, read back by decoding it.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

enum class Seen { Mixed, Black, Green, Blue, Red };

const char* name(Seen s) {
    switch (s) {
    case Seen::Mixed: return "a blend";
    case Seen::Black: return "black";
    case Seen::Green: return "green";
    case Seen::Blue: return "blue";
    case Seen::Red: return "red";
    }
    return "?";
}

Seen classify(const fixtures::Rgb& c) {
    if (c.r < 40 && c.g < 40 && c.b < 40) return Seen::Black;
    if (c.g > 90 && c.r < 80 && c.b < 80) return Seen::Green;
    if (c.r > 180 && c.b < 60) return Seen::Red;
    if (c.b > 180 && c.r < 60) return Seen::Blue;
    if (c.r > 60 && c.b > 60) return Seen::Mixed;
    return Seen::Black;
}

Seen seenAt(const std::string& movie, double seconds, int x, int y, int w, int h) {
    int width = 0;
    auto rgb = fixtures::frameRgb(movie, seconds, &width);
    return classify(fixtures::meanColor(rgb, width, x, y, w, h));
}

// Three seconds of red with a 440 Hz tone, and of blue in silence.
std::string redClip() {
    return fixtures::make("red.mp4",
                          "-f lavfi -i color=c=red:s=64x48:r=10:d=3 -f lavfi -i sine=f=440:r=48000:d=3 "
                          "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}
std::string blueClip() {
    return fixtures::make("blue.mp4",
                          "-f lavfi -i color=c=blue:s=64x48:r=10:d=3 -f lavfi -i "
                          "anullsrc=r=48000:cl=stereo -t 3 -c:v libx264 -preset ultrafast "
                          "-pix_fmt yuv420p -c:a aac -shortest");
}

struct WindowCase {
    const char* name;
    double start, end;  // relative to the cut at 2 s
};

class TransitionWindows : public ::testing::TestWithParam<WindowCase> {};

// Clips of 2 s each: before the window the first clip, after it the second,
// inside it a blend; the sound crosses over the same window.
TEST_P(TransitionWindows, PictureAndSoundFollowTheWindow) {
    const WindowCase c = GetParam();
    engine::Timeline t = twoClips(redClip(), blueClip(), 2.0, 64, 48, 10);
    ASSERT_TRUE(t.addTransition(0, c.start, c.end));
    const std::string out = fixtures::tempDir() + "/window_" + c.name + ".mkv";
    SaveOutcome outcome = saveAndWait(t, out);
    ASSERT_EQ(outcome.error, "");

    const double ws = 2.0 + c.start, we = 2.0 + c.end;
    auto facts = fixtures::probe(out, true);
    EXPECT_EQ(streamField(facts, "video", "nb_read_frames"), "40") << "the total length stays 4 s";
    EXPECT_EQ(seenAt(out, ws - 0.25, 16, 12, 32, 24), Seen::Red) << name(seenAt(out, ws - 0.25, 16, 12, 32, 24));
    EXPECT_EQ(seenAt(out, (ws + we) / 2, 16, 12, 32, 24), Seen::Mixed);
    EXPECT_EQ(seenAt(out, we + 0.25, 16, 12, 32, 24), Seen::Blue);

    std::vector<float> sound = decodeSound(out);
    const double full = loudness(sound, ws - 0.4, ws - 0.1);
    EXPECT_GT(full, 0.05);  // the fixture's tone is at an eighth of full scale
    // Just before the middle: in the "after" case the first clip's file
    // (3 s) runs out of sound at the middle itself.
    EXPECT_NEAR(loudness(sound, (ws + we) / 2 - 0.04, (ws + we) / 2), full * std::sqrt(0.5), full * 0.1)
        << "equal-power gain in the middle of the window";
    EXPECT_LT(loudness(sound, we + 0.1, we + 0.4), 0.005);
}

INSTANTIATE_TEST_SUITE_P(Windows, TransitionWindows,
                         ::testing::Values(WindowCase{"after", 0.5, 1.5}, WindowCase{"across", -0.5, 0.5},
                                           WindowCase{"before", -1.5, -0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

// Inside the window the first clip runs on past its end point into the
// file's further material, and the second starts early from its earlier
// material, where the files have some.
TEST(Composition, TransitionUsesTheFilesHandles) {
    const std::string redThenGreen =
        fixtures::make("red_green.mp4",
                       "-f lavfi -i \"color=c=red:s=64x48:r=10:d=3,drawbox=c=green:t=fill:enable='gte(t,2)'\" "
                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    const std::string whiteThenBlue =
        fixtures::make("white_blue.mp4",
                       "-f lavfi -i \"color=c=blue:s=64x48:r=10:d=3,drawbox=c=white:t=fill:enable='lt(t,1)'\" "
                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    auto mixAt = [](const std::string& movie, double seconds) {
        int width = 0;
        auto rgb = fixtures::frameRgb(movie, seconds, &width);
        return fixtures::meanColor(rgb, width, 16, 12, 32, 24);
    };

    engine::Timeline after;
    after.output = {64, 48, 10};
    ASSERT_TRUE(after.addVideoClip(redThenGreen, 0, 2, engine::ResizeMode::Stretch));
    ASSERT_TRUE(after.addVideoClip(whiteThenBlue, 1, 3, engine::ResizeMode::Stretch));
    ASSERT_TRUE(after.addTransition(0, 0.4, 1.0));
    const std::string out1 = fixtures::tempDir() + "/handle_after.avi";
    ASSERT_EQ(saveAndWait(after, out1).error, "");
    fixtures::Rgb c = mixAt(out1, 2.7);  // green (past the end point) into blue
    EXPECT_LT(c.r, 50);
    EXPECT_GT(c.g, 40);
    EXPECT_GT(c.b, 80);

    engine::Timeline before = after;
    ASSERT_TRUE(before.addTransition(0, -1.0, -0.4));
    const std::string out2 = fixtures::tempDir() + "/handle_before.avi";
    ASSERT_EQ(saveAndWait(before, out2).error, "");
    c = mixAt(out2, 1.3);  // red into white (before the second clip's start point)
    EXPECT_GT(c.r, 200);
    EXPECT_GT(c.g, 80);
    EXPECT_GT(c.b, 80);
}

// The cut sits at the first clip's length, not at its end point in the file:
// with the first clip trimmed to 1..3 s the movie runs from -2 to 2 s around
// the cut, and a window is judged against that.
TEST(Composition, TransitionWindowIsJudgedFromTheTrimmedFirstClipsLength) {
    engine::Timeline t;
    t.output = {64, 48, 10};
    ASSERT_TRUE(t.addVideoClip(redClip(), 1, 3, engine::ResizeMode::Stretch));
    ASSERT_TRUE(t.addVideoClip(blueClip(), 0, 2, engine::ResizeMode::Stretch));
    EXPECT_TRUE(t.addTransition(0, 1.2, 1.8)) << t.lastRefusal();
    EXPECT_TRUE(t.addTransition(0, -2.5, -1.9)) << t.lastRefusal();
    for (const auto& [start, end] : std::vector<std::pair<double, double>>{{-2.8, -2.1}, {2.0, 2.5}}) {
        SCOPED_TRACE(start);
        EXPECT_FALSE(t.addTransition(0, start, end));
        EXPECT_NE(t.lastRefusal().find("the movie, which runs from -2 to 2 seconds around it"), std::string::npos)
            << t.lastRefusal();
    }
}

TEST(Composition, WipeTransitionRunsThroughTheFilter) {
    engine::Timeline t = twoClips(redClip(), blueClip(), 1.0, 64, 48, 10);
    ASSERT_TRUE(t.addTransition(1, 0.0, 1.0));  // wipe left
    const std::string out = fixtures::tempDir() + "/wipe.avi";
    ASSERT_EQ(saveAndWait(t, out).error, "");
    // Halfway, one side shows the first clip and the other the second.
    Seen left = seenAt(out, 1.5, 2, 12, 8, 24), right = seenAt(out, 1.5, 54, 12, 8, 24);
    EXPECT_NE(left, right) << name(left) << " / " << name(right);
    EXPECT_TRUE((left == Seen::Red && right == Seen::Blue) || (left == Seen::Blue && right == Seen::Red));
    EXPECT_EQ(seenAt(out, 0.5, 16, 12, 32, 24), Seen::Red);
    EXPECT_EQ(seenAt(out, 1.9, 16, 12, 32, 24), Seen::Blue);  // the last picture, 1.9 to 2.0 s
}

// A 160x80 source: left quarter green, middle red, right quarter blue.
std::string bandsClip() {
    return fixtures::make("bands.mp4",
                          "-f lavfi -i color=c=red:s=160x80:r=10:d=1,"
                          "drawbox=x=0:y=0:w=40:h=80:color=green:t=fill,"
                          "drawbox=x=120:y=0:w=40:h=80:color=blue:t=fill "
                          "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
}

struct ResizeCase {
    engine::ResizeMode mode;
    Seen top, upperMiddle, leftEdge;
};

std::string modeName(engine::ResizeMode mode) {
    switch (mode) {
    case engine::ResizeMode::Stretch: return "stretch";
    case engine::ResizeMode::None: return "none";
    case engine::ResizeMode::Fit: return "fit";
    case engine::ResizeMode::Crop: return "crop";
    }
    return "unknown";
}

class ResizeModes : public ::testing::TestWithParam<ResizeCase> {};

// Into 120x120: stretch fills; no resize keeps 160x80 centred (20 black rows,
// sides cut); fit makes 120x60 (30 black rows); crop makes 240x120 and keeps the middle.
TEST_P(ResizeModes, PlaceThePictureOnTheOutput) {
    const ResizeCase c = GetParam();
    engine::Timeline t;
    t.output.width = 120;
    t.output.height = 120;
    t.output.frameRate = 10;
    ASSERT_TRUE(t.addVideoClip(bandsClip(), 0, 1, c.mode));
    const std::string out = fixtures::tempDir() + "/resize_" + std::to_string(static_cast<int>(c.mode)) + ".avi";
    ASSERT_EQ(saveAndWait(t, out).error, "");
    EXPECT_EQ(seenAt(out, 0.5, 50, 2, 20, 10), c.top) << name(seenAt(out, 0.5, 50, 2, 20, 10));
    EXPECT_EQ(seenAt(out, 0.5, 50, 22, 20, 6), c.upperMiddle) << name(seenAt(out, 0.5, 50, 22, 20, 6));
    EXPECT_EQ(seenAt(out, 0.5, 2, 55, 6, 10), c.leftEdge) << name(seenAt(out, 0.5, 2, 55, 6, 10));
}

INSTANTIATE_TEST_SUITE_P(Modes, ResizeModes,
                         ::testing::Values(ResizeCase{engine::ResizeMode::Stretch, Seen::Red, Seen::Red, Seen::Green},
                                           ResizeCase{engine::ResizeMode::None, Seen::Black, Seen::Red, Seen::Green},
                                           ResizeCase{engine::ResizeMode::Fit, Seen::Black, Seen::Black, Seen::Green},
                                           ResizeCase{engine::ResizeMode::Crop, Seen::Red, Seen::Red, Seen::Red}),
                         [](const auto& info) { return modeName(info.param.mode); });

TEST(Composition, HonoursRotationAndSampleAspect) {
    engine::Timeline t;
    t.output.width = 96;
    t.output.height = 160;
    t.output.frameRate = 10;
    ASSERT_TRUE(t.addVideoClip(rotatedClip(), 0, 1, engine::ResizeMode::Stretch));
    // Stored 80x80 with pixels twice as wide as high: shown 160x80, so fit
    // into 160x160 leaves 40 black rows above.
    const std::string wide = fixtures::make("widepixels.mp4",
                                            "-f lavfi -i color=c=red:s=80x80:r=10:d=1,setsar=2 "
                                            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    const std::string out = fixtures::tempDir() + "/rotated.avi";
    ASSERT_EQ(saveAndWait(t, out).error, "");
    EXPECT_EQ(seenAt(out, 0.5, 4, 70, 20, 20), Seen::Red) << "the top half turns to the left";
    EXPECT_EQ(seenAt(out, 0.5, 72, 70, 20, 20), Seen::Blue);

    engine::Timeline w;
    w.output.width = 160;
    w.output.height = 160;
    w.output.frameRate = 10;
    ASSERT_TRUE(w.addVideoClip(wide, 0, 1, engine::ResizeMode::Fit));
    const std::string out2 = fixtures::tempDir() + "/wide.avi";
    ASSERT_EQ(saveAndWait(w, out2).error, "");
    EXPECT_EQ(seenAt(out2, 0.5, 60, 10, 40, 20), Seen::Black);
    EXPECT_EQ(seenAt(out2, 0.5, 10, 60, 40, 40), Seen::Red);
}

TEST(Composition, StillPictureAndSilentFiles) {
    const std::string silentVideo = fixtures::make(
        "silent.mp4", "-f lavfi -i color=c=blue:s=64x48:r=10:d=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    const std::string still = fixtures::make("red.png", "-f lavfi -i color=c=red:s=64x48:d=1 -frames:v 1");
    engine::Timeline t;
    t.output.width = 64;
    t.output.height = 48;
    t.output.frameRate = 10;
    ASSERT_TRUE(t.addVideoClip(still, 0, 1.5, engine::ResizeMode::Stretch));
    ASSERT_TRUE(t.addVideoClip(silentVideo, 0, 1.5, engine::ResizeMode::Stretch));
    EXPECT_FALSE(t.addAudioClip(silentVideo, 0, 1.0));  // a file without sound is no sound
    EXPECT_EQ(t.lastRefusal(), silentVideo + " has no sound");
    EXPECT_FALSE(t.addAudioClip("", 0, 1.0));                       // silence under the still
    ASSERT_TRUE(t.addAudioClip(fixtures::soundOnly(2.0), 0, 1.0));  // 1 s under the blue picture
    const std::string out = fixtures::tempDir() + "/still.mov";
    ASSERT_EQ(saveAndWait(t, out).error, "");

    auto facts = fixtures::probe(out, true);
    EXPECT_EQ(streamField(facts, "video", "nb_read_frames"), "30");
    EXPECT_EQ(seenAt(out, 0.2, 16, 12, 32, 24), Seen::Red);
    EXPECT_EQ(seenAt(out, 1.3, 16, 12, 32, 24), Seen::Red) << "the still holds for its whole time";
    EXPECT_EQ(seenAt(out, 2.0, 16, 12, 32, 24), Seen::Blue);

    std::vector<float> sound = decodeSound(out);
    EXPECT_NEAR(sound.size() / 8000.0, 3.0, 0.1) << "sound padded to the picture's length";
    EXPECT_LT(loudness(sound, 0.1, 1.4), 0.005);
    EXPECT_GT(loudness(sound, 1.6, 2.4), 0.05) << "the second sound starts with its picture";
    EXPECT_LT(loudness(sound, 2.6, 2.9), 0.005);
}

TEST(Composition, SoundOnlyCompositionGetsBlackPicture) {
    engine::Timeline t;
    t.output.width = 64;
    t.output.height = 48;
    t.output.frameRate = 10;
    t.output.format = 10;
    t.output.audioOptionC = 0;  // mono
    t.output.audioSampleRate = 44100;
    ASSERT_TRUE(t.addAudioClip(fixtures::soundOnly(2.0), 0, 1.5));
    const std::string out = fixtures::tempDir() + "/soundonly.mov";
    ASSERT_EQ(saveAndWait(t, out).error, "");
    auto facts = fixtures::probe(out, true);
    EXPECT_EQ(streamField(facts, "video", "nb_read_frames"), "15");
    EXPECT_EQ(streamField(facts, "audio", "channels"), "1");
    EXPECT_EQ(streamField(facts, "audio", "sample_rate"), "44100");
    EXPECT_EQ(seenAt(out, 0.5, 16, 12, 32, 24), Seen::Black);
}

}  // namespace
