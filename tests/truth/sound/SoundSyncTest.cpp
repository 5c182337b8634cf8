// Picture and sound stay together: a white frame and a beep made at the same
// instant must come out within one frame of each other, before and after
// the cut, in every container, also from a file whose sound starts half a
// second after its picture. Times are read from the saved file by the
// ffmpeg program's own filters.
#include "EngineTestSupport.h"
#include "SoundOracle.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace enginetest;

namespace {

constexpr double kFrame = 1.0 / 25.0 + 1e-3;  // one frame, and the rounding of printed times

// 2 s at 25 frames a second: white frames at 0.6 s and 1.48 s, a 40 ms beep
// at each. `soundDelay` starts the sound stream that much later than the
// picture (the beeps stay at the same file times).
std::string flashesAndBeeps(const std::string& name, double soundDelay, const std::string& audioCodec) {
    std::ostringstream args;
    const double b1 = 0.6 - soundDelay, b2 = 1.48 - soundDelay;
    // Moving noise keeps every picture larger than a program stream's pack,
    // so each one starts a pack of its own and carries its own time there.
    args << "-f lavfi -i \"color=c=black:s=320x240:r=25:d=2,noise=alls=30:allf=t,"
            "drawbox=x=0:y=0:w=320:h=240:color=white:t=fill:"
            "enable='eq(n,15)+eq(n,37)'\" ";
    if (soundDelay > 0) args << "-itsoffset " << soundDelay << " ";
    args << "-f lavfi -i \"aevalsrc='0.5*sin(2*PI*1000*t)*(between(t," << b1 << "," << b1 + 0.04 << ")+between(t," << b2
         << "," << b2 + 0.04 << "))':s=48000:d=" << 2.0 - soundDelay
         << "\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a " << audioCodec;
    return fixtures::make(name, args.str());
}

struct SyncCase {
    const char* name;
    const char* source;  // "plain", "late sound" (MKV) or "late sound, edit list" (MP4)
    const char* extension;
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class FlashAndBeep : public ::testing::TestWithParam<SyncCase> {};

TEST_P(FlashAndBeep, StayWithinOneFrame) {
    const SyncCase c = GetParam();
    const std::string kind = c.source;
    const bool late = kind != "plain";
    const std::string source = kind == "late sound"              ? flashesAndBeeps("late.mkv", 0.5, "pcm_s16le")
                               : kind == "late sound, edit list" ? flashesAndBeeps("late.mp4", 0.5, "aac")
                                                                 : flashesAndBeeps("plain.mp4", 0.0, "aac");
    if (late) {
        // The fixture itself: the sound stream starts about 0.5 s after the picture.
        std::string out;
        fixtures::run(
            "ffprobe -v error -show_entries stream=codec_type,start_time -of csv=p=0 " + fixtures::shellQuote(source),
            &out);
        const auto startOf = [&](const std::string& type) {
            const auto at = out.find(type + ",");
            return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + type.size() + 1);
        };
        ASSERT_NEAR(startOf("video"), 0.0, 0.01) << out;
        ASSERT_NEAR(startOf("audio"), 0.5, 0.05) << out;
    }
    engine::Timeline t;
    t.output.width = 320;
    t.output.height = 240;
    t.output.frameRate = 25;
    // Flashes at 0.6 and 1.48 s, then (the second clip from 0.2 s) at 2.4 and 3.28 s.
    ASSERT_TRUE(t.addVideoClip(source, 0, 2, engine::ResizeMode::Stretch));
    ASSERT_TRUE(t.addVideoClip(source, 0.2, 2, engine::ResizeMode::Stretch));
    ASSERT_TRUE(t.addAudioClip(source, 0, 2));
    ASSERT_TRUE(t.addAudioClip(source, 0.2, 2));
    const std::string out = fixtures::tempDir() + "/sync." + c.extension;
    const SaveOutcome saved = saveAndWait(t, out);
    ASSERT_TRUE(saved.started) << saved.error;
    ASSERT_EQ(saved.error, "");

    const std::vector<double> flashes = soundoracle::flashes(out);
    const std::vector<double> beeps = soundoracle::beeps(out);
    ASSERT_EQ(flashes.size(), 4u);
    ASSERT_EQ(beeps.size(), 4u);
    const double movieStart = flashes[0] - 0.6;  // the container's own start
    const double want[] = {0.6, 1.48, 2.4, 3.28};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(flashes[i] - movieStart, want[i], kFrame / 2) << "flash " << i;
        EXPECT_NEAR(beeps[i], flashes[i], kFrame) << "beep " << i << " against its flash";
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, FlashAndBeep,
                         ::testing::Values(SyncCase{"Avi", "plain", "avi"}, SyncCase{"Mpg", "plain", "mpg"},
                                           SyncCase{"Wmv", "plain", "wmv"}, SyncCase{"Mov", "plain", "mov"},
                                           SyncCase{"AviLateSound", "late sound", "avi"},
                                           SyncCase{"MpgLateSound", "late sound", "mpg"},
                                           SyncCase{"WmvLateSound", "late sound", "wmv"},
                                           SyncCase{"MovLateSound", "late sound", "mov"},
                                           SyncCase{"MovLateSoundEditList", "late sound, edit list", "mov"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
