/*
 * Checks that engine::probeMedia reports duration, size, frame rate and kind for generated fixture
 * files, that decimal rates become exact fractions, that errors reach the user in the program's
 * own words, and that a Timeline accepts or refuses clips and transitions. Each test builds its
 * inputs with the fixtures helpers, passes them to probeMedia or a Timeline, and compares the
 * returned MediaInfo fields or refusal texts with fixed values. Failures must arrive as
 * engine::EngineError, and their message must name the file.
 */
#include "EngineTestSupport.h"
#include "engine/EngineError.h"
#include "engine/Probe.h"
#include "engine/Timeline.h"
#include "engine/Transitions.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

// One parameter set: the rate string given to the fixture generator, and the frames per second the
// probe should report for it.
struct RateCase {
    const char* rate;
    double expected;
};

// Gives each case its test-name suffix; any rate other than "25" or "ntsc" is labelled film, so
// two cases landing on the same label would give duplicate names, which gtest rejects.
std::string rateName(const std::string& rate) { return rate == "25" ? "pal" : rate == "ntsc" ? "ntsc" : "film"; }

class ProbeRates : public ::testing::TestWithParam<RateCase> {};

// A two-second clip with sound is made at the case's rate; the duration may differ by 0.1 s, but
// the rate must match to a thousandth.
TEST_P(ProbeRates, ReadsDurationSizeAndRate) {
    const std::string path = fixtures::videoWithSound(2.0, 176, 144, GetParam().rate);
    engine::MediaInfo info = engine::probeMedia(path);
    EXPECT_NEAR(info.duration, 2.0, 0.1);
    EXPECT_EQ(info.width, 176);
    EXPECT_EQ(info.height, 144);
    // value() is the fraction as a decimal, e.g. 30000/1001 ≈ 29.97003, which is where the NTSC
    // expectations come from.
    EXPECT_NEAR(info.frameRate.value(), GetParam().expected, 0.001);
    EXPECT_TRUE(info.hasVideo);
    EXPECT_TRUE(info.hasAudio);
    EXPECT_FALSE(info.isStill);
}

// The last argument names each instance from its rate, giving for example
// Rates/ProbeRates.ReadsDurationSizeAndRate/pal.
INSTANTIATE_TEST_SUITE_P(Rates, ProbeRates,
                         ::testing::Values(RateCase{"25", 25.0}, RateCase{"ntsc", 29.97003},
                                           RateCase{"ntsc-film", 23.97602}),
                         [](const auto& info) { return rateName(info.param.rate); });

// The file's rate is its own fraction, not a decimal rounding of it.
TEST(Probe, RatesAreTheFilesOwnFractions) {
    // Each pair is the rate handed to the lavfi test source and the fraction the probe must return
    // exactly; 45000/1499 checks that an unusual denominator is kept.
    for (const std::pair<const char*, engine::FrameRate>& c :
         {std::pair<const char*, engine::FrameRate>{"24000/1001", {24000, 1001}},
          {"45000/1499", {45000, 1499}},
          {"25/2", {25, 2}}}) {
        // The file name is built from the numerator, so the three cases write three distinct
        // files.
        const std::string name = "rate" + std::to_string(c.second.num) + ".mp4";
        const std::string path =
            fixtures::make(name, std::string("-f lavfi -i testsrc2=s=64x48:r=") + c.first + ":d=1 -c:v libx264");
        const engine::FrameRate rate = engine::probeMedia(path).frameRate;
        // Compared with == on FrameRate and not with a tolerance, so a rate that probes to a
        // nearby decimal or a different fraction fails.
        EXPECT_TRUE(rate == c.second) << c.first << " probed as " << rate.num << "/" << rate.den;
    }
}

// Decimals as people type them and as a float property carries them.
TEST(FrameRate, DecimalsBecomeTheFractionTheyName) {
    // fps is the decimal given, expected is the fraction it should name (default-constructed when
    // there is none), and text is what FrameRate::text() should print.
    struct Case {
        double fps;
        engine::FrameRate expected;
        const char* text;
    };
    // Covers whole rates printed without a fraction, NTSC decimals with three or two places, the
    // float 29.97f, 30.02 with no standard match becoming 1501/50, and zero, negative and NaN
    // inputs, which give an empty rate printed as none.
    for (const Case& c :
         {Case{25, {25, 1}, "25"}, Case{23.976, {24000, 1001}, "23.976 (24000/1001)"},
          Case{23.98, {24000, 1001}, "23.976 (24000/1001)"}, Case{29.97f, {30000, 1001}, "29.97 (30000/1001)"},
          Case{59.94, {60000, 1001}, "59.94 (60000/1001)"}, Case{12.5, {25, 2}, "12.5 (25/2)"},
          Case{30.02, {1501, 50}, "30.02 (1501/50)"}, Case{static_cast<float>(12.5), {25, 2}, "12.5 (25/2)"},
          Case{1000, {1000, 1}, "1000"}, Case{0, {}, "none"}, Case{-25, {}, "none"}, Case{std::nan(""), {}, "none"}}) {
        // The float cases are widened to double first, so the constructor must also match their
        // float-rounded values.
        const engine::FrameRate r(c.fps);
        EXPECT_TRUE(r == c.expected) << c.fps << " gave " << r.num << "/" << r.den;
        EXPECT_EQ(r.text(), c.text) << c.fps;
    }
}

// A decimal with two places means the clip's own rate it rounds like.
TEST(FrameRate, ARoundedDecimalMeansTheClipsOwnRate) {
    // Rates the clips already have; rateMeant prefers one of these when the given decimal rounds
    // to the same two places.
    const std::vector<engine::FrameRate> own = {{45000, 1499}, {25, 1}, {30000, 1001}};
    // 45000/1499 is about 30.020, so 30.02, and the float 30.02f too, selects that clip rate
    // instead of 1501/50.
    EXPECT_TRUE(engine::rateMeant(30.02, own) == engine::FrameRate(45000, 1499));
    EXPECT_TRUE(engine::rateMeant(30.02f, own) == engine::FrameRate(45000, 1499));
    EXPECT_TRUE(engine::rateMeant(29.97, own) == engine::FrameRate(30000, 1001));
    EXPECT_TRUE(engine::rateMeant(25, own) == engine::FrameRate(25, 1));
    // When no clip rate rounds to 30.00, the value stands for itself and gives 30/1.
    EXPECT_TRUE(engine::rateMeant(30, own) == engine::FrameRate(30, 1)) << "no clip rounds to 30.00";
    // 30.03 matches no clip rate, so it becomes its own two-place fraction, 3003/100.
    EXPECT_TRUE(engine::rateMeant(30.03, own) == engine::FrameRate(3003, 100));
    // With no clip rates, the usual NTSC reading applies, as in the FrameRate constructor.
    EXPECT_TRUE(engine::rateMeant(23.98, {}) == engine::FrameRate(24000, 1001));
}

// JPEG, PNG, single-frame GIF and BMP must all count as still, with zero duration and no valid
// rate, while still reporting their 200x100 size.
TEST(Probe, StillPicturesHaveNoDurationAndNoRate) {
    const std::string gif = fixtures::make("one.gif", "-f lavfi -i testsrc2=s=200x100:d=1 -frames:v 1");
    const std::string bmp = fixtures::make("one.bmp", "-f lavfi -i testsrc2=s=200x100:d=1 -frames:v 1");
    for (const std::string& path : {fixtures::stillJpeg(200, 100), fixtures::stillPng(200, 100), gif, bmp}) {
        engine::MediaInfo info = engine::probeMedia(path);
        EXPECT_EQ(info.duration, 0.0) << path;
        EXPECT_FALSE(info.frameRate.valid()) << path;
        EXPECT_EQ(info.width, 200) << path;
        EXPECT_EQ(info.height, 100) << path;
        EXPECT_TRUE(info.isStill) << path;
    }
}

TEST(Probe, AnAnimatedGifIsAVideo) {
    engine::MediaInfo info = engine::probeMedia(fixtures::make("anim.gif", "-f lavfi -i testsrc2=s=64x48:r=10:d=1"));
    EXPECT_FALSE(info.isStill);
    EXPECT_NEAR(info.duration, 1.0, 0.11);
}

// A file with only sound keeps its duration but reports zero size, no valid rate and no video.
TEST(Probe, SoundOnlyFileHasNoPicture) {
    engine::MediaInfo info = engine::probeMedia(fixtures::soundOnly(2.0));
    EXPECT_NEAR(info.duration, 2.0, 0.1);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
    EXPECT_FALSE(info.frameRate.valid());
    EXPECT_FALSE(info.hasVideo);
    EXPECT_TRUE(info.hasAudio);
}

// Expected to be 96 wide and 160 tall: the size after rotation, not the size as stored.
TEST(Probe, RotatedVideoReportsItsUprightSize) {
    const std::string path = enginetest::rotatedClip();
    engine::MediaInfo info = engine::probeMedia(path);
    EXPECT_EQ(info.width, 96);
    EXPECT_EQ(info.height, 160);
}

// Names are names: no protocol, pattern or option is read out of them.
TEST(Probe, OpensFilesWhoseNamesLookLikeUrlsOrPatterns) {
    // A folder named http: and names with %d, %03d, ? and # could be taken by FFmpeg as a
    // protocol, an image-sequence pattern or a query; each must open as a plain file.
    const std::string dir = fixtures::tempDir() + "/http:";
    std::filesystem::create_directories(dir);
    const std::string video = dir + "/clip 100%d?x=1#a.mp4";
    const std::string still = dir + "/img%03d.jpg";
    std::filesystem::copy_file(fixtures::videoWithSound(), video, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(fixtures::stillJpeg(), still, std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(engine::probeMedia(video).hasVideo);
    EXPECT_TRUE(engine::probeMedia(still).isStill);

    // The odd names are then used end to end: a two-clip timeline is saved to a path containing %
    // and ?, and the result must be an AVI with mpeg4 video.
    engine::Timeline t = enginetest::twoClips(video, still, 0.5, 160, 120, 25);
    const std::string out = dir + "/out %d?.avi";
    ASSERT_EQ(enginetest::saveAndWait(t, out).error, "");
    auto facts = fixtures::probe(out);
    EXPECT_EQ(enginetest::streamField(facts, "video", "codec_name"), "mpeg4");
}

// A non-media file, a missing file, a directory, a URL and a concat: path; each must throw
// EngineError with the path, as given, in its message.
TEST(Probe, RefusesWhatIsNotALocalMediaFile) {
    const std::string missing = fixtures::tempDir() + "/no such file.mp4";
    for (const std::string& path : {fixtures::notMedia(), missing, fixtures::tempDir(), std::string("http://x/y.mp4"),
                                    std::string("concat:") + fixtures::videoWithSound()}) {
        try {
            engine::probeMedia(path);
            // Reached only when probeMedia returned, which is a failure for every one of these
            // inputs.
            ADD_FAILURE() << "accepted " << path;
        } catch (const engine::EngineError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << "names the file: " << e.what();
        }
    }
}

// What the user reads is the program's own plain words, never FFmpeg's
// texts for its developers ("patches welcome").
TEST(EngineError, NoLibraryTextReachesTheUser) {
    // A spread of FFmpeg error codes, including ones whose library text is meant for developers;
    // each message must start with the caller's context and must not contain av_strerror's text.
    for (int code : {AVERROR_INVALIDDATA, AVERROR_PATCHWELCOME, AVERROR(ENOSYS), AVERROR_DECODER_NOT_FOUND,
                     AVERROR_DEMUXER_NOT_FOUND, AVERROR_EOF, AVERROR(EIO), AVERROR_BUG, AVERROR_EXTERNAL}) {
        // A zero-filled buffer of FFmpeg's maximum error-string size, for av_strerror to fill.
        char library[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, library, sizeof library);
        const std::string text = engine::averrorText(code, "Cannot open a.mp4");
        // rfind with position 0 is a prefix test: it returns 0 only when the text begins with the
        // context.
        EXPECT_EQ(text.rfind("Cannot open a.mp4: ", 0), 0u) << text;
        EXPECT_EQ(text.find(library), std::string::npos) << text;
    }
    // An errno-based code may still read as the plain system message; EACCES gives Permission
    // denied.
    EXPECT_EQ(engine::averrorText(AVERROR(EACCES), "Cannot open a.mp4"), "Cannot open a.mp4: Permission denied");
}

// A disk that fails while the file is opened is named as such, not taken for damaged data.
TEST(Probe, AReadErrorWhileOpeningSaysSo) {
    // Reading this process's memory from address 0 fails with EIO.
    try {
        engine::probeMedia("/proc/self/mem");
        ADD_FAILURE() << "probed";
    } catch (const engine::EngineError& e) {
        // The message must say Cannot read, not Cannot open, followed by the system's plain EIO
        // text.
        EXPECT_STREQ(e.what(), "Cannot read /proc/self/mem: Input/output error");
    }
}

// A movie whose picture track cannot be decoded is not taken for a sound file.
TEST(Timeline, APictureTrackThatCannotBeDecodedIsNamedAsSuch) {
    // The first avc1 after the stsd box is the sample entry's four-character codec tag;
    // overwriting it with zzzz leaves a file that still parses but has a picture track no decoder
    // accepts.
    std::string movie = fixtures::readFile(fixtures::videoWithSound(1.0));
    const size_t entry = movie.find("avc1", movie.find("stsd"));
    // Stops the test here, so replace is never given npos, which would throw.
    ASSERT_NE(entry, std::string::npos);
    movie.replace(entry, 4, "zzzz");
    const std::string broken = fixtures::tempDir() + "/unknown_picture_codec.mp4";
    std::ofstream(broken, std::ios::binary) << movie;
    engine::Timeline t;
    // addVideoClip refuses with false and leaves its reason in lastRefusal, which must name the
    // file and blame the picture track.
    EXPECT_FALSE(t.addVideoClip(broken, 0, 1, engine::ResizeMode::Stretch));
    EXPECT_EQ(t.lastRefusal(), "Cannot use " + broken +
                                   ": its picture track cannot be decoded (it is damaged, or in a codec this program "
                                   "does not know); convert the file first");
}

// Good clips of each kind are added first, so the refusals below can be checked to leave the clip
// counts unchanged.
TEST(Timeline, AddsClipsAndRefusesBadOnes) {
    const std::string video = fixtures::videoWithSound();
    engine::Timeline t;
    EXPECT_TRUE(t.addVideoClip(video, 0, 1.5, engine::ResizeMode::Fit));
    EXPECT_TRUE(t.addVideoClip(fixtures::stillJpeg(), 0, 1, engine::ResizeMode::Crop));
    EXPECT_TRUE(t.addAudioClip(fixtures::videoWithSound(1.0, 64, 48, "25"), 0.5, 1));
    EXPECT_TRUE(t.videoClips()[1].isStill);
    // 1.5 s of video plus 1 s of still makes 2.5 s; the audio clip from 0.5 to 1 does not lengthen
    // it.
    EXPECT_DOUBLE_EQ(t.duration(), 2.5);

    struct Refused {
        std::string path;
        double start, end;
    };
    // Negative start, empty range and reversed range, plus a non-media file and a missing one;
    // each must be refused for video and for audio, with a reason.
    for (const Refused& r :
         {Refused{video, -1, 1}, Refused{video, 1, 1}, Refused{video, 2, 1}, Refused{fixtures::notMedia(), 0, 1},
          Refused{fixtures::tempDir() + "/missing.mp4", 0, 1}}) {
        EXPECT_FALSE(t.addVideoClip(r.path, r.start, r.end, engine::ResizeMode::Stretch)) << r.path << r.start;
        EXPECT_FALSE(t.lastRefusal().empty());
        EXPECT_FALSE(t.addAudioClip(r.path, r.start, r.end)) << r.path << r.start;
    }
    // An empty path is refused but leaves lastRefusal empty, so a blank slot can be told apart
    // from a bad file.
    EXPECT_FALSE(t.addVideoClip("", 0, 1, engine::ResizeMode::Stretch));
    EXPECT_EQ(t.lastRefusal(), "") << "an empty slot is refused without a reason";
    // A sound-only file cannot become a video clip.
    EXPECT_FALSE(t.addVideoClip(fixtures::soundOnly(), 0, 1, engine::ResizeMode::Stretch));
    EXPECT_EQ(t.videoClips().size(), 2u);
    EXPECT_EQ(t.audioClips().size(), 1u);

    // Refused: a span from 1 to 1, a negative index, and an index one past the end of the list;
    // the span -1 to 2 with index 3 is then accepted.
    EXPECT_FALSE(t.addTransition(0, 1, 1));
    EXPECT_FALSE(t.addTransition(-1, 0, 1));
    EXPECT_FALSE(t.addTransition(static_cast<int>(engine::transitionList().size()), 0, 1));
    EXPECT_TRUE(t.addTransition(3, -1, 2));
    EXPECT_EQ(t.transition()->index, 3);

    // An output setting made before clear() must survive it, while clips and the transition are
    // dropped.
    t.output.width = 320;
    t.clear();
    EXPECT_TRUE(t.videoClips().empty());
    EXPECT_TRUE(t.audioClips().empty());
    EXPECT_FALSE(t.transition().has_value());
    EXPECT_EQ(t.output.width, 320) << "clearing keeps the output settings";
    // After clear(), a lone audio clip sets the timeline's length, 3 s.
    EXPECT_TRUE(t.addAudioClip(fixtures::soundOnly(), 0, 3));
    EXPECT_DOUBLE_EQ(t.duration(), 3.0) << "without pictures the sound sets the length";
}

TEST(Transitions, ListsTheFilterTransitionsWithReadableNames) {
    const auto& list = engine::transitionList();
    // At least 40 transitions, the first two fixed as Fade (xfade name fade) and Wipe left; none
    // may use xfade's custom mode.
    ASSERT_GE(list.size(), 40u);
    EXPECT_EQ(list[0].name, "Fade");
    EXPECT_EQ(list[0].xfadeName, "fade");
    EXPECT_EQ(list[1].name, "Wipe left");
    for (const auto& t : list) {
        EXPECT_NE(t.xfadeName, "custom");
        // The cast to unsigned char keeps std::isupper defined for bytes above 127.
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(t.name[0]))) << t.name;
    }
}

}  // namespace
