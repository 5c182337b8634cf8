#include "JoinPlan.h"

#include "engine/EngineError.h"
#include "engine/Transitions.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Probe answers for made-up files, so the defaults can be checked without media.
const std::map<std::string, engine::MediaInfo> kMedia = {
    {"long.mp4", {12.345, 640, 360, 29.97003, true, true, false}},
    {"short.mp4", {5.0, 320, 240, 25.0, true, true, false}},
    {"still.png", {0.0, 800, 600, 0.0, true, false, true}},
    {"odd.avi", {3.0, 352, 288, 0.001, true, false, false}},
    {"song.m4a", {7.004, 0, 0, 0.0, false, true, false}},
    {"film.mkv", {6.0, 320, 240, engine::FrameRate(24000, 1001), true, true, false}},
    {"fast.mp4", {3.0, 320, 240, 1000.0, true, true, false}},
    {"mute.mp4", {4.0, 320, 240, 25.0, true, false, false}},
    // No length, no times, nothing to count: duration 0 with lengthKnown false.
    {"untimed.mpg", {0.0, 320, 240, 30.0, true, true, false, false}},
    {"wide.mkv", {2.0, 8194, 1080, 25.0, true, false, false}},  // a side past what the output can take
    {"tall.mkv", {2.0, 1080, 9000, 25.0, true, false, false}},
    {"line.png", {0.0, 640, 1, 0.0, true, false, true}},
};

engine::MediaInfo fakeProbe(const std::string& path) {
    auto found = kMedia.find(path);
    if (found == kMedia.end()) throw engine::EngineError("no such file: " + path);
    return found->second;
}

const std::vector<engine::TransitionInfo> kTransitions = {
    {"Fade", "fade"}, {"Wipe left", "wipeleft"}, {"Circle open", "circleopen"}};

cli::JoinPlan plan(std::vector<std::string> args) {
    args.insert(args.end(), {"-o", "out.avi"});
    return cli::makePlan(cli::parseCommandLine(args).join, fakeProbe, kTransitions);
}

std::string refusal(std::vector<std::string> args) {
    try {
        plan(std::move(args));
    } catch (const cli::JoinError& e) {
        return e.what();
    }
    return "accepted";
}

void expectClip(const cli::PlannedClip& clip, const std::string& path, double start, double end) {
    EXPECT_EQ(clip.path, path) << clip.label;
    EXPECT_DOUBLE_EQ(clip.start, start) << clip.label;
    EXPECT_DOUBLE_EQ(clip.end, end) << clip.label;
}

TEST(JoinPlan, FillsTimesSoundSizeAndRateFromTheFilesLikeTheBrowse) {
    const auto p = plan({"--video1", "long.mp4", "--video2", "short.mp4"});
    ASSERT_EQ(p.video.size(), 2u);
    expectClip(p.video[0], "long.mp4", 0.0, 12.35);  // rounded half-up to hundredths
    expectClip(p.video[1], "short.mp4", 0.0, 5.0);
    ASSERT_EQ(p.audio.size(), 2u);
    expectClip(p.audio[0], "long.mp4", 0.0, 12.35);
    expectClip(p.audio[1], "short.mp4", 0.0, 5.0);
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 360);
    EXPECT_EQ(p.frameRate, engine::FrameRate(30000, 1001));  // the clip's own rate, exactly
    EXPECT_FALSE(p.transition);
    EXPECT_EQ(p.resize, engine::ResizeMode::Stretch);
}

TEST(JoinPlan, StillImagePlaysOneSecondWithoutSoundAndShortensTheDefaultTransition) {
    const auto p = plan({"--video1", "still.png", "--video2", "short.mp4", "--transition", "fade"});
    expectClip(p.video[0], "still.png", 0.0, 1.0);
    // The still's silent slot keeps the second sound under the second picture.
    ASSERT_EQ(p.audio.size(), 2u);
    EXPECT_EQ(p.audio[0].label, "first audio");
    expectClip(p.audio[0], "", 0.0, 1.0);
    EXPECT_EQ(p.audio[1].label, "second audio");
    EXPECT_EQ(p.frameRate, engine::FrameRate(25, 1));  // a still gives no rate
    ASSERT_TRUE(p.transition);
    EXPECT_DOUBLE_EQ(p.transition->start, 0.0);
    EXPECT_DOUBLE_EQ(p.transition->end, 1.0);

    const auto video = plan({"--video1", "short.mp4", "--video2", "long.mp4", "--transition", "fade"});
    EXPECT_DOUBLE_EQ(video.transition->end, 3.0);
    EXPECT_EQ(plan({"--video1", "film.mkv"}).frameRate, engine::FrameRate(24000, 1001));
}

TEST(JoinPlan, GivenValuesWinAndPairedSoundFollowsThePicturesTimes) {
    const auto p =
        plan({"--video1", "long.mp4", "--from1",      "2",          "--to1",    "4",        "--video2", "short.mp4",
              "--afrom2", "1",        "--audio1",     "song.m4a",   "--size",   "1280x720", "--fps",    "24",
              "--resize", "fit",      "--transition", "circleopen", "--tstart", "-1",       "--tend",   "2"});
    expectClip(p.video[0], "long.mp4", 2.0, 4.0);
    ASSERT_EQ(p.audio.size(), 2u);
    expectClip(p.audio[0], "song.m4a", 0.0, 7.0);
    expectClip(p.audio[1], "short.mp4", 1.0, 5.0);
    EXPECT_EQ(p.width, 1280);
    EXPECT_EQ(p.height, 720);
    EXPECT_EQ(p.frameRate, engine::FrameRate(24, 1));
    EXPECT_EQ(p.resize, engine::ResizeMode::Fit);
    EXPECT_EQ(p.transition->index, 2);
    EXPECT_DOUBLE_EQ(p.transition->start, -1.0);
    EXPECT_DOUBLE_EQ(p.transition->end, 2.0);

    const auto paired = plan({"--video1", "long.mp4", "--from1", "2", "--to1", "4", "--ato1", "3"});
    expectClip(paired.audio[0], "long.mp4", 2.0, 3.0);
}

TEST(JoinPlan, RefusesWhatCannotMakeAMovie) {
    const std::vector<std::vector<std::string>> refused = {
        {"--video1", "missing.mp4"},
        {"--video1", "short.mp4", "--video2", "long.mp4", "--audio2", "missing.m4a"},
        {"--video1", "short.mp4", "--audio2", "song.m4a"},  // no second picture to play under
        {"--video1", "short.mp4", "--transition", "fade"},  // no second clip to cross into
        {"--video1", "short.mp4", "--video2", "long.mp4", "--transition", "spin"},
        {"--video1", "short.mp4", "--video2", "long.mp4", "--transition", "fade", "--tstart", "3"},
        {"--video1", "song.m4a"},  // no picture to take the size from
        {"--video1", "still.png", "--ato1", "2"},
    };
    for (const auto& args : refused) EXPECT_ANY_THROW(plan(args)) << args[args.size() - 1];
    EXPECT_EQ(plan({"--video1", "song.m4a", "--size", "320x240"}).width, 320);
}

// What a shell user most likely mistyped is refused with the file's name
// and what to give instead, never saved as a frozen or silent movie.
TEST(JoinPlan, RefusesEndsPastTheFileSoundlessSoundsAndUnusableRatesByName) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--video1", "short.mp4", "--to1", "99"},
         "--to1 99 is past the end of the first video \"short.mp4\", which is 5 s long"},
        {{"--video1", "short.mp4", "--video2", "long.mp4", "--to2", "12.36"},
         "--to2 12.36 is past the end of the second video \"long.mp4\", which is 12.35 s long"},
        {{"--video1", "short.mp4", "--ato1", "5.5"},
         "--ato1 5.5 is past the end of the first audio \"short.mp4\", which is 5 s long"},
        {{"--video1", "short.mp4", "--audio1", "song.m4a", "--ato1", "8"},
         "--ato1 8 is past the end of the first audio \"song.m4a\", which is 7 s long"},
        {{"--video1", "short.mp4", "--audio1", "still.png"},
         "\"still.png\" has no sound, so it cannot be the first audio; give a file with sound as --audio1"},
        {{"--video1", "short.mp4", "--video2", "long.mp4", "--audio2", "mute.mp4"},
         "\"mute.mp4\" has no sound, so it cannot be the second audio; give a file with sound as --audio2"},
        {{"--video1", "fast.mp4"},
         "the frame rate 1000 taken from \"fast.mp4\" cannot be used (1 to 120 frames a second); give --fps R"},
        {{"--video1", "odd.avi"},
         "the frame rate 0.001 (1/1000) taken from \"odd.avi\" cannot be used (1 to 120 frames a second); give "
         "--fps R"},
        {{"--video1", "untimed.mpg"},
         "cannot tell how long \"untimed.mpg\" plays (it gives no length and no times); give --to1 END"},
    };
    for (const auto& [args, expected] : cases) EXPECT_EQ(refusal(args), expected);

    // The exact end, a rate given for a clip whose own cannot be used, an
    // end given for a file of unknown length, and a video without sound
    // (its slot is silent) are all fine.
    EXPECT_DOUBLE_EQ(plan({"--video1", "long.mp4", "--to1", "12.35"}).video[0].end, 12.35);
    EXPECT_EQ(plan({"--video1", "fast.mp4", "--fps", "50"}).frameRate, engine::FrameRate(50, 1));
    EXPECT_DOUBLE_EQ(plan({"--video1", "untimed.mpg", "--to1", "0.8"}).video[0].end, 0.8);
    const auto mute = plan({"--video1", "mute.mp4", "--video2", "short.mp4"});
    ASSERT_EQ(mute.audio.size(), 2u);
    expectClip(mute.audio[0], "", 0.0, 4.0);
    expectClip(mute.audio[1], "short.mp4", 0.0, 5.0);
}

// A size taken from the first video that the output cannot have is refused
// there, naming the file and the way out, before any engine check.
TEST(JoinPlan, AnUnusableSizeFromTheFirstVideoNamesTheFileAndAsksForASize) {
    for (const std::string file : {"wide.mkv", "tall.mkv", "line.png"}) {
        SCOPED_TRACE(file);
        try {
            plan({"--video1", file});
            ADD_FAILURE() << "a size the output cannot have was taken";
        } catch (const cli::JoinError& e) {
            const std::string says = e.what();
            EXPECT_NE(says.find("taken from \"" + file + "\" cannot be used"), std::string::npos) << says;
            EXPECT_NE(says.find("give --size WxH"), std::string::npos) << says;
        }
        EXPECT_EQ(plan({"--video1", file, "--size", "1920x1080"}).width, 1920);
    }
}

TEST(JoinPlan, FindsTransitionsByIndexOrEitherNameInAnyCase) {
    EXPECT_EQ(cli::findTransition("1", kTransitions), 1);
    EXPECT_EQ(cli::findTransition("WIPE LEFT", kTransitions), 1);
    EXPECT_EQ(cli::findTransition("WipeLeft", kTransitions), 1);
    for (const char* bad : {"3", "-1", "1.0", "", "wipe"})
        EXPECT_THROW(cli::findTransition(bad, kTransitions), cli::JoinError) << bad;

    // Every name the engine offers must lead back to its own index.
    const auto& offered = engine::transitionList();
    ASSERT_FALSE(offered.empty());
    for (size_t i = 0; i < offered.size(); ++i) {
        EXPECT_EQ(cli::findTransition(offered[i].name, offered), static_cast<int>(i)) << offered[i].name;
        EXPECT_EQ(cli::findTransition(offered[i].xfadeName, offered), static_cast<int>(i)) << offered[i].xfadeName;
    }
}

}  // namespace
