#include "EngineTestSupport.h"
#include "engine/EngineError.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace enginetest;

namespace {

struct ContainerCase {
    const char* extension;
    const char* videoCodec;
    const char* audioCodec;
};

class SaveContainers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(SaveContainers, MergesTwoClipsWithAFadeIntoTheContainersCodecs) {
    const ContainerCase c = GetParam();
    const std::string a = fixtures::videoWithSound(2.0, 160, 120, "25");
    const std::string b = fixtures::make("b_2s.mp4", "-f lavfi -i testsrc=s=320x240:r=30:d=2 -f lavfi -i "
                                         "sine=f=880:r=44100:d=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                                         "-c:a aac -shortest");
    engine::Timeline t = twoClips(a, b, 2.0, 176, 144, 25);
    ASSERT_TRUE(t.addTransition(0, -0.5, 0.5));
    const std::string out = fixtures::tempDir() + "/merge." + c.extension;
    SaveOutcome outcome = saveAndWait(t, out);
    ASSERT_TRUE(outcome.started) << outcome.error;
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.error, "");
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_DOUBLE_EQ(outcome.progress.back(), 100.0);
    for (size_t i = 1; i < outcome.progress.size(); ++i) EXPECT_GE(outcome.progress[i], outcome.progress[i - 1]);

    auto facts = fixtures::probe(out, true);
    EXPECT_EQ(streamField(facts, "video", "codec_name"), c.videoCodec);
    EXPECT_EQ(streamField(facts, "audio", "codec_name"), c.audioCodec);
    EXPECT_EQ(streamField(facts, "video", "width"), "176");
    EXPECT_EQ(streamField(facts, "video", "height"), "144");
    EXPECT_EQ(streamField(facts, "video", "r_frame_rate"), "25/1");
    EXPECT_EQ(streamField(facts, "video", "nb_read_frames"), "100");
    // Containers add their own preroll and audio padding: allow a few audio frames.
    EXPECT_NEAR(number(facts, "format.duration"), 4.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Containers, SaveContainers,
                         ::testing::Values(ContainerCase{"avi", "mpeg4", "mp3"}, ContainerCase{"mpg", "mpeg2video", "mp2"},
                                           ContainerCase{"wmv", "wmv2", "wmav2"}, ContainerCase{"mov", "h264", "aac"}),
                         [](const auto& info) { return std::string(info.param.extension); });

}  // namespace
