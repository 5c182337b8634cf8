// Smart saves of generated HEVC clips: joined as HEVC, the copied pictures
// the sources' own packets, every picture decoded alike by the ffmpeg
// program and by libde265, and close to the ffmpeg program's own render of
// the same composition; clips that cannot be joined so say why.
#include "EngineTestSupport.h"
#include "Fixtures.h"
#include "SecondDecoder.h"
#include "SmartTestSupport.h"

#include "engine/SmartSave.h"
#include "engine/Transitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace {

using fixtures::shellQuote;

constexpr int kWidth = 192, kHeight = 144;

struct Clip {
    bool openGop = false;
    bool tenBit = false;
    int bFrames = 3;
};

// A 4 s 25 fps clip with stereo sound (the movie's), keyframes every second; `second` differs in colour and tone.
std::string hevcClip(const Clip& c, bool second) {
    const std::string name = std::string(second ? "b" : "a") + "_hevc" + (c.openGop ? "_open" : "_closed") +
                             (c.tenBit ? "_10" : "_8") + "_bf" + std::to_string(c.bFrames) + ".mp4";
    return fixtures::make(
        name, "-f lavfi -i testsrc2=s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":r=25:d=4" +
                  (second ? ",hue=h=120" : "") + " -f lavfi -i sine=f=" + (second ? "660" : "440") +
                  ":r=48000:d=4 -c:v libx265 -preset ultrafast -crf 24 -pix_fmt " +
                  (c.tenBit ? "yuv420p10le" : "yuv420p") +
                  " -x265-params log-level=error:keyint=25:min-keyint=25:"
                  "scenecut=0:bframes=" +
                  std::to_string(c.bFrames) + ":open-gop=" + (c.openGop ? "1" : "0") + " -c:a aac -ac 2 -shortest");
}

int fadeIndex() {
    const auto& list = engine::transitionList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].xfadeName == "fade") return static_cast<int>(i);
    return 0;
}

// a from `fromA` and b from `fromB` to their ends, a fade over the 2 s around the cut.
engine::Timeline joined(const std::string& a, double fromA, const std::string& b, double fromB, bool copy = true) {
    engine::Timeline t;
    t.output.width = kWidth;
    t.output.height = kHeight;
    t.output.frameRate = 25;
    t.addVideoClip(a, fromA, 4.0, engine::ResizeMode::Stretch);
    t.addVideoClip(b, fromB, 4.0, engine::ResizeMode::Stretch);
    t.addAudioClip(a, fromA, 4.0);
    t.addAudioClip(b, fromB, 4.0);
    t.addTransition(fadeIndex(), -1, 1);
    t.output.copyUnchanged = copy;
    return t;
}

using smarttest::saved;

using smarttest::lines;

std::string videoField(const std::string& path, const std::string& field) {
    const auto found = lines("ffprobe -v error -select_streams v:0 -show_entries stream=" + field +
                             " -of default=nw=1:nk=1 " + shellQuote(path));
    return found.empty() ? "" : found[0];
}

// The MD5 of each packet of the pictures ("v") or the sound ("a").
std::vector<std::string> packetHashes(const std::string& path, const char* stream = "v") {
    return lines(std::string("ffprobe -v error -select_streams ") + stream +
                 " -show_packets -show_data_hash md5 "
                 "-show_entries packet=data_hash -of csv=p=0 " +
                 shellQuote(path));
}

// The same composition rendered losslessly by the ffmpeg program: the first
// clip holds its last picture and the second its first for the second each
// lacks, a fade over the 2 s around the cut.
std::string oracle(const std::string& a, double fromA, const std::string& b, double fromB, const std::string& name) {
    const std::string offset = std::to_string(4.0 - fromA - 1.0);
    return fixtures::make(name, "-i " + shellQuote(a) + " -i " + shellQuote(b) +
                                    " -filter_complex '[0:v]trim=start=" + std::to_string(fromA) +
                                    ",setpts=N/(25*TB),tpad=stop_mode=clone:stop_duration=1[x];"
                                    "[1:v]trim=start=" +
                                    std::to_string(fromB) +
                                    ",setpts=N/(25*TB),tpad=start_mode=clone:start_duration=1[y];"
                                    "[x][y]xfade=transition=fade:duration=2:offset=" +
                                    offset + ",format=yuv420p[v]' -map '[v]' -c:v ffv1");
}

// Luma PSNR of each picture of `a` against `b`, both as 8-bit 4:2:0.
std::vector<double> lumaPsnr(const std::string& a, const std::string& b) {
    std::vector<double> result;
    for (const std::string& line :
         lines("ffmpeg -nostdin -v error -i " + shellQuote(a) + " -i " + shellQuote(b) +
               " -lavfi '[0:v]format=yuv420p,setpts=N/(25*TB)[p];"
               "[1:v]format=yuv420p,setpts=N/(25*TB)[q];[p][q]psnr=stats_file=-' -f null -")) {
        const auto at = line.find("psnr_y:");
        if (at == std::string::npos) continue;
        const std::string v = line.substr(at + 7, line.find(' ', at) - at - 7);
        result.push_back(v == "inf" ? 99.0 : std::atof(v.c_str()));
    }
    return result;
}

int copiedPictures(const std::string& choice) {
    return choice.rfind("copied ", 0) == 0 ? std::atoi(choice.c_str() + 7) : 0;
}

struct Case {
    const char* name;
    Clip clip;
    double fromA, fromB;  // trims: on a keyframe at whole seconds, off one elsewhere
    const char* extension;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HevcSave : public ::testing::TestWithParam<Case> {};

TEST_P(HevcSave, JoinsAsHevcCopyingWholeGopsThatBothDecodersPlay) {
    const Case& c = GetParam();
    const std::string a = hevcClip(c.clip, false), b = hevcClip(c.clip, true);
    engine::Timeline timeline = joined(a, c.fromA, b, c.fromB);
    timeline.output.hevcInMov = true;  // a .mov is HEVC only when asked
    const std::vector<std::string> choices = engine::smartSaveChoices(timeline, std::string("x.") + c.extension);
    ASSERT_EQ(choices.size(), 2u);
    const int claimed = copiedPictures(choices[0]) + copiedPictures(choices[1]);
    EXPECT_GT(copiedPictures(choices[0]), 0) << choices[0];
    EXPECT_GT(copiedPictures(choices[1]), 0) << choices[1];

    const std::string smart = saved(timeline, std::string(c.name) + "_smart." + c.extension);
    EXPECT_EQ(videoField(smart, "codec_name"), "hevc");
    if (std::string(c.extension) != "mkv") {
        EXPECT_EQ(videoField(smart, "codec_tag_string"), "hvc1");
    }
    const std::string pixelFormat = c.clip.tenBit ? "yuv420p10le" : "yuv420p";
    EXPECT_EQ(videoField(smart, "pix_fmt"), pixelFormat);

    // Both decoders play every picture, alike to the bit.
    const int pictures = static_cast<int>(std::lround((8.0 - c.fromA - c.fromB) * 25));
    const seconddecoder::Decoded ffmpeg = seconddecoder::byFfmpeg(smart, pixelFormat);
    const seconddecoder::Decoded other = seconddecoder::byDec265(smart, kWidth, kHeight, c.clip.tenBit ? 10 : 8);
    EXPECT_EQ(ffmpeg.complaints, "");
    EXPECT_EQ(other.complaints, "");
    ASSERT_EQ(ffmpeg.pictures.size(), static_cast<size_t>(pictures));
    ASSERT_EQ(other.pictures.size(), ffmpeg.pictures.size());
    for (size_t i = 0; i < ffmpeg.pictures.size(); ++i) {
        ASSERT_EQ(other.pictures[i], ffmpeg.pictures[i]) << "picture " << i;
        ASSERT_NEAR(ffmpeg.times[i], i / 25.0, 0.5 / 25) << "picture " << i;
    }

    // The copied pictures are the sources' packets byte for byte (a CRA
    // that starts a copy is marked BLA, one byte a slice), and they show
    // exactly the source's pictures where the composition shows them.
    std::multiset<std::string> sourcePackets;
    for (const auto& h : packetHashes(a)) sourcePackets.insert(h);
    for (const auto& h : packetHashes(b)) sourcePackets.insert(h);
    int found = 0;
    for (const auto& h : packetHashes(smart)) found += sourcePackets.count(h) > 0 ? 1 : 0;
    const int copyRuns = 2;
    EXPECT_GE(found, claimed - copyRuns);
    EXPECT_LE(found, claimed);
    const seconddecoder::Decoded pa = seconddecoder::byFfmpeg(a, pixelFormat),
                                 pb = seconddecoder::byFfmpeg(b, pixelFormat);
    const int skipA = static_cast<int>(std::lround(c.fromA * 25)), skipB = static_cast<int>(std::lround(c.fromB * 25));
    const int lengthA = 100 - skipA;
    int same = 0;
    for (int i = 0; i < pictures; ++i) {
        const std::string& source = i < lengthA ? pa.pictures[skipA + i] : pb.pictures[skipB + i - lengthA];
        same += ffmpeg.pictures[i] == source ? 1 : 0;
    }
    EXPECT_GE(same, claimed);

    // The sound is planned as beside H.264 pictures: each clip's note tells
    // what became of it, and what it claims copied is there byte for byte.
    int claimedSound = 0;
    for (const std::string& note : engine::smartSaveSoundChoices(timeline, std::string("x.") + c.extension)) {
        EXPECT_EQ(note.rfind("sound", 0), 0u) << note;
        if (note.rfind("sound: ", 0) == 0) claimedSound += std::atoi(note.c_str() + 7);
    }
    if (std::string(c.extension) != "mkv") {
        EXPECT_GT(claimedSound, 0) << "the edit list lets the first clip's grid stand";
    }
    std::multiset<std::string> sourceSound;
    for (const auto& h : packetHashes(a, "a")) sourceSound.insert(h);
    for (const auto& h : packetHashes(b, "a")) sourceSound.insert(h);
    int soundFound = 0;
    for (const auto& h : packetHashes(smart, "a")) soundFound += sourceSound.count(h) > 0 ? 1 : 0;
    // A stretch may take the first frame of the copied run after it, where
    // the encoder's window has to switch back to the source's.
    EXPECT_GE(soundFound, claimedSound - copyRuns);

    // Every picture against the ffmpeg program's lossless render of the
    // composition: each in its place (a picture off by one is far below
    // 25 dB on these moving pictures), the encoded ones about as good as a
    // full render's.
    const std::string reference = oracle(a, c.fromA, b, c.fromB, std::string(c.name) + "_oracle.mkv");
    const std::string full = saved(joined(a, c.fromA, b, c.fromB, false), std::string(c.name) + "_full." + c.extension);
    const std::vector<double> psnr = lumaPsnr(smart, reference), fullPsnr = lumaPsnr(full, reference);
    ASSERT_EQ(psnr.size(), static_cast<size_t>(pictures));
    ASSERT_EQ(fullPsnr.size(), psnr.size());
    double sum = 0, fullSum = 0;
    for (int i = 0; i < pictures; ++i) {
        EXPECT_GE(psnr[i], 25.0) << "picture " << i;
        sum += psnr[i];
        fullSum += fullPsnr[i];
    }
    EXPECT_GE(sum / pictures, fullSum / pictures - 1.5);
}

INSTANTIATE_TEST_SUITE_P(Pairs, HevcSave,
                         ::testing::Values(Case{"closed8", {false, false, 3}, 0.0, 0.0, "mp4"},
                                           Case{"open8_trims", {true, false, 3}, 0.48, 1.0, "mp4"},
                                           Case{"closed10_trims", {false, true, 3}, 1.0, 0.6, "mkv"},
                                           Case{"open10_trims", {true, true, 4}, 0.6, 0.28, "mp4"},
                                           Case{"open8_mov", {true, false, 3}, 0.0, 0.72, "mov"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Clips that cannot be joined as HEVC beside a closed-GOP 8-bit HEVC one,
// and what each path line says.
struct Refusal {
    const char* name;
    std::string (*second)();  // made when the test runs
    const char* extension;
    const char* firstLine;   // found in the HEVC clip's path line
    const char* secondLine;  // found in the other's
    const char* codec;       // of the saved movie
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class HevcRefusal : public ::testing::TestWithParam<Refusal> {};

std::string otherClip(const std::string& name, const std::string& codec) {
    return fixtures::make(name, "-f lavfi -i testsrc2=s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                    ":r=25:d=4,hue=h=120 -f lavfi -i sine=f=660:r=48000:d=4 " + codec +
                                    " -c:a aac -shortest");
}

std::string h264Clip() {
    return otherClip("h264_for_hevc.mp4", "-c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p");
}
std::string secondHevcClip() { return hevcClip(Clip{}, true); }
std::string tenBitClip() { return hevcClip(Clip{false, true, 3}, true); }
std::string smallerBlocksClip() {
    return otherClip("hevc_ctu16.mp4",
                     "-c:v libx265 -preset ultrafast -pix_fmt yuv420p "
                     "-x265-params log-level=error:keyint=25:open-gop=0:ctu=16");
}
std::string chroma444Clip() {
    return otherClip("hevc_444.mp4",
                     "-c:v libx265 -preset ultrafast -pix_fmt yuv444p "
                     "-x265-params log-level=error:keyint=25:open-gop=0");
}

TEST_P(HevcRefusal, ClipThatCannotBeCopiedIsEncodedAndSaysWhy) {
    const Refusal& r = GetParam();
    const engine::Timeline timeline = joined(hevcClip(Clip{}, false), 0.0, r.second(), 0.0);
    const std::vector<std::string> choices = engine::smartSaveChoices(timeline, std::string("x.") + r.extension);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_NE(choices[0].find(r.firstLine), std::string::npos) << choices[0];
    EXPECT_NE(choices[1].find(r.secondLine), std::string::npos) << choices[1];

    const std::string movie = saved(timeline, std::string(r.name) + "." + r.extension);
    EXPECT_EQ(videoField(movie, "codec_name"), r.codec);
    const seconddecoder::Decoded decoded = seconddecoder::byFfmpeg(movie);
    EXPECT_EQ(decoded.complaints, "");
    EXPECT_EQ(decoded.pictures.size(), 200u);
}

constexpr const char* kNotH264 = "re-encoded: its codec hevc is not the output's h264";

INSTANTIATE_TEST_SUITE_P(
    Clips, HevcRefusal,
    ::testing::Values(Refusal{"besideH264", h264Clip, "mp4", kNotH264, "copied ", "h264"},
                      Refusal{"intoMov", secondHevcClip, "mov", kNotH264, kNotH264, "h264"},
                      Refusal{"tenBesideEight", tenBitClip, "mp4", "copied ",
                              "re-encoded: its pixel format yuv420p10le is not the output's yuv420p", "hevc"},
                      Refusal{"otherParameterSets", smallerBlocksClip, "mp4", "copied ",
                              "re-encoded: its HEVC parameter sets clash with an earlier clip's", "hevc"},
                      Refusal{"chroma444", chroma444Clip, "mp4", "copied ",
                              "re-encoded: its pixel format yuv444p is not the output's yuv420p", "hevc"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
