// A file whose sound changes format part way (a broadcast whose AAC goes
// from stereo to mono, or changes rate) plays on with the right tone.
#include "EngineTestSupport.h"
#include "SoundOracle.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace enginetest;
using soundoracle::kRate;

namespace {

struct FormatChange {
    const char* name;
    const char* firstHalf;   // ffmpeg options for the sound of the first second
    const char* secondHalf;  // and of the second
};

// Two one-second MPEG-TS pieces, the second stamped after the first, joined
// byte for byte as a recorder writes them; a 500 Hz tone throughout.
std::string joinedStream(const FormatChange& c) {
    const std::string joined = fixtures::tempDir() + "/" + c.name + ".ts";
    std::string pieces;
    for (int n = 1; n <= 2; ++n) {
        const std::string piece = fixtures::tempDir() + "/" + c.name + std::to_string(n) + ".ts";
        const int status = fixtures::run(
            "ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=s=64x48:r=25:d=1 -f lavfi -i sine=f=500:r=48000:d=1 " +
            std::string(n == 1 ? c.firstHalf : c.secondHalf) +
            " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f mpegts" +
            (n == 2 ? " -output_ts_offset 1 " : " ") + fixtures::shellQuote(piece));
        if (status != 0) throw std::runtime_error("ffmpeg failed to make " + piece);
        pieces += " " + fixtures::shellQuote(piece);
    }
    fixtures::run("cat" + pieces + " > " + fixtures::shellQuote(joined));
    return joined;
}

void PrintTo(const FormatChange& c, std::ostream* os) { *os << c.name; }

class SoundFormatChange : public ::testing::TestWithParam<FormatChange> {};

TEST_P(SoundFormatChange, PlaysOnWithTheSameTone) {
    const std::string source = joinedStream(GetParam());
    engine::Timeline t;
    t.output.width = 64;
    t.output.height = 48;
    t.output.frameRate = 25;
    ASSERT_TRUE(t.addVideoClip(source, 0, 2, engine::ResizeMode::Stretch)) << t.lastRefusal();
    ASSERT_TRUE(t.addAudioClip(source, 0, 2)) << t.lastRefusal();
    const std::string out = fixtures::tempDir() + "/changed.mov";
    const SaveOutcome saved = saveAndWait(t, out);
    ASSERT_TRUE(saved.started) << saved.error;
    ASSERT_EQ(saved.error, "");

    const std::vector<float> sound = decodeSound(out, kRate);
    ASSERT_GE(sound.size(), static_cast<size_t>(1.9 * kRate));
    // The tone is there, at its own pitch, in both halves.
    for (double at : {0.3, 0.6, 1.3, 1.6}) {
        const size_t from = static_cast<size_t>(at * kRate);
        const double tone = soundoracle::toneAmplitude(sound, from, 800, 500.0);
        const double off = soundoracle::toneAmplitude(sound, from, 800, 545.0);
        EXPECT_GT(tone, 0.04) << "at " << at << " s";
        EXPECT_GT(tone, 3 * off) << "at " << at << " s: the tone is off its pitch";
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, SoundFormatChange,
                         ::testing::Values(FormatChange{"StereoToMono", "-ac 2", "-ac 1"},
                                           FormatChange{"SurroundToMono", "-ac 6", "-ac 1"},
                                           FormatChange{"RateChange", "-ar 48000", "-ar 44100"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
