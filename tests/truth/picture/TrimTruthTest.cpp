// A trimmed clip starts exactly on the frame asked for and plays every
// frame after it once, whatever the source container: frame numbers drawn
// into the fixture are read back from the saved movie.
#include "PictureTruth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace picturetruth;

namespace {

struct TrimCase {
    const char* name;
    const char* file;
    const char* encode;  // codec and container options of the source
    double from;         // seconds into the source
};

std::string source(const TrimCase& c) { return makeFile(c.file, numberedSource(6.0) + " " + c.encode); }

class TrimTruth : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTruth, FirstFrameIsTheOneAskedForAndNoneRepeats) {
    const TrimCase& c = GetParam();
    const std::string input = source(c);
    const double length = 1.2;
    engine::Timeline t;
    t.output.width = 160;
    t.output.height = 120;
    t.output.frameRate = 25;
    ASSERT_TRUE(t.addVideoClip(input, c.from, c.from + length, engine::ResizeMode::Stretch)) << t.lastRefusal();
    const std::string out = fixtures::tempDir() + "/trim_" + c.name + ".avi";
    auto outcome = enginetest::saveAndWait(t, out);
    ASSERT_TRUE(outcome.error.empty()) << outcome.error;

    const auto frames = lumaFrames(out, 160, 120);
    ASSERT_EQ(frames.size(), 30u);
    // The frame shown at a source time is the last one that began by then.
    const int first = static_cast<int>(std::floor(c.from * 25 + 1e-6));
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_EQ(frameNumber(frames[k]), first + static_cast<int>(k)) << "output frame " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Containers, TrimTruth,
    ::testing::Values(TrimCase{"mp4", "num.mp4", "-c:v libx264 -preset ultrafast -g 25 -bf 2 -f mp4", 3.1},
                      TrimCase{"mkv", "num.mkv", "-c:v libx264 -preset ultrafast -g 25 -bf 2 -f matroska", 2.36},
                      TrimCase{"mpeg_ps", "num.mpg", "-c:v mpeg2video -q:v 2 -g 12 -bf 2 -f mpeg", 3.1},
                      TrimCase{"mpeg_ps_later", "num.mpg", "-c:v mpeg2video -q:v 2 -g 12 -bf 2 -f mpeg", 4.22},
                      TrimCase{"mpeg_ts", "num.ts", "-c:v libx264 -preset ultrafast -g 25 -bf 2 -f mpegts", 3.1},
                      TrimCase{"mpeg_ts_mpeg2", "num2.ts", "-c:v mpeg2video -q:v 2 -g 12 -bf 2 -f mpegts", 2.36},
                      // Two seconds between key pictures: the first jump back is not enough.
                      TrimCase{"mpeg_ps_long_gop", "num_long.mpg", "-c:v mpeg2video -q:v 2 -g 50 -bf 2 -f mpeg", 3.1},
                      TrimCase{"mpeg_ts_long_gop", "num_long.ts", "-c:v mpeg2video -q:v 2 -g 50 -bf 2 -f mpegts", 3.9}),
    [](const auto& info) { return std::string(info.param.name); });

// A transport stream whose picture size changes half way (two encodes
// joined end to end): both sizes come out whole, in order.
TEST(PictureSizeChange, BothSizesPlayInOrder) {
    const std::string small =
        makeFile("size_a.ts", numberedSource(2.0, ",trim=end_frame=25") + " -c:v mpeg2video -q:v 2 -f mpegts");
    const std::string large = makeFile(
        "size_b.ts", numberedSource(2.0, ",trim=start_frame=25,setpts=PTS-STARTPTS,scale=320x240:flags=neighbor") +
                         " -c:v mpeg2video -q:v 2 -output_ts_offset 1 -f mpegts");
    const std::string joined = fixtures::tempDir() + "/size_change.ts";
    ASSERT_EQ(fixtures::run("cat " + fixtures::shellQuote(small) + " " + fixtures::shellQuote(large) + " > " +
                            fixtures::shellQuote(joined)),
              0);
    engine::Timeline t;
    t.output.width = 160;
    t.output.height = 120;
    t.output.frameRate = 25;
    ASSERT_TRUE(t.addVideoClip(joined, 0, 2, engine::ResizeMode::Stretch)) << t.lastRefusal();
    const std::string out = fixtures::tempDir() + "/size_change.avi";
    auto outcome = enginetest::saveAndWait(t, out);
    ASSERT_TRUE(outcome.error.empty()) << outcome.error;
    const auto frames = lumaFrames(out, 160, 120);
    ASSERT_EQ(frames.size(), 50u);
    // The two encodes meet within a frame of each other: every picture
    // reads whole, and the numbers only go forward from the first part's
    // start to the second part's end.
    int last = -1;
    for (size_t k = 0; k < frames.size(); ++k) {
        const int number = frameNumber(frames[k]);
        ASSERT_GE(number, std::max(last, 0)) << "output frame " << k;
        last = number;
    }
    EXPECT_LE(frameNumber(frames.front()), 1);
    EXPECT_GE(last, 47);
}

}  // namespace
