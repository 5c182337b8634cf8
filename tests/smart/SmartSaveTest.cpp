// Smart saves of generated H.264 clips, judged by the ffmpeg program: the
// movie decodes without a word, copied pictures are the sources' own
// (decoded bit-exact, packets byte-identical), encoded ones match an
// independent lossless render, and ineligible clips say why.
#include "EngineTestSupport.h"
#include "Fixtures.h"
#include "SecondDecoder.h"
#include "SmartTestSupport.h"

#include "engine/SmartSave.h"
#include "engine/Transitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

using fixtures::shellQuote;

struct Source {
    int gop = 25;  // pictures between keyframes (25 fps)
    int bFrames = 0;
    bool openGop = false;
    std::string codec = "h264";  // or "mpeg2" (.mpg), "mpeg4" (.avi)
    int width = 160;             // 4:3
    int height() const { return width * 3 / 4; }
    std::string size() const { return std::to_string(width) + "x" + std::to_string(height()); }
};

// A 4 s 25 fps clip with sound, 160x120 unless asked; `second` differs in colour and tone.
// H.264 + AAC in .mp4, MPEG-2 + MP2 in .mpg, MPEG-4 Part 2 + PCM in .avi.
std::string sourceClip(const Source& s, bool second, const std::string& suffix = "") {
    const std::string gop = " -g " + std::to_string(s.gop) + " -bf " + std::to_string(s.bFrames);
    std::string codec, extension;
    if (s.codec == "mpeg2") {
        // Closed GOPs unless asked: scene cuts must be off for them. No sound
        // (see soundFor): a program stream's sound starts before its pictures.
        codec =
            "-c:v mpeg2video -q:v 3" + gop + (s.openGop ? "" : " -flags +cgop -sc_threshold 1000000000") + " -map 0:v";
        extension = ".mpg";
    } else if (s.codec == "mpeg4") {
        codec = "-c:v mpeg4 -q:v 3" + gop + " -c:a pcm_s16le";
        extension = ".avi";
    } else {
        codec = "-c:v libx264 -preset veryfast -crf 23 -keyint_min " + std::to_string(s.gop) + " -sc_threshold 0" +
                gop + (s.openGop ? " -x264-params open-gop=1" : "") + " -pix_fmt yuv420p -c:a aac";
        extension = ".mp4";
    }
    const std::string name = std::string(second ? "b" : "a") + "_" + s.codec + "_g" + std::to_string(s.gop) + "_bf" +
                             std::to_string(s.bFrames) + (s.openGop ? "_open" : "") +
                             (s.width != 160 ? "_" + s.size() : "") + suffix + extension;
    return fixtures::make(name, "-f lavfi -i testsrc2=s=" + s.size() + ":r=25:d=4" + (second ? ",hue=h=120" : "") +
                                    " -f lavfi -i sine=f=" + (second ? "660" : "440") + ":r=48000:d=4 " + codec +
                                    " -shortest");
}

// The clip's sound: its own, or for a program stream a WAV of the same tone,
// so its pictures start with its file and the copies fall where the tests
// expect them (ProgramStreamWhoseSoundStartsFirst has the other case).
std::string soundFor(const Source& s, const std::string& clip, bool second) {
    if (s.codec != "mpeg2") return clip;
    return fixtures::make(std::string("tone") + (second ? "660" : "440") + ".wav",
                          std::string("-f lavfi -i sine=f=") + (second ? "660" : "440") + ":r=48000:d=4");
}

std::string h264Clip(const Source& s, bool second, const std::string& suffix = "") {
    return sourceClip(s, second, suffix);
}

int fadeIndex() {
    const auto& list = engine::transitionList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].xfadeName == "fade") return static_cast<int>(i);
    return 0;
}

// 4 s + 4 s at 25 fps, 160x120 unless asked, a fade from 1 s before to 1 s
// after the cut; the sounds are the clips' own unless given.
engine::Timeline joined(const std::string& a, const std::string& b, bool copy = true, std::string soundA = "",
                        std::string soundB = "", int width = 160) {
    engine::Timeline t;
    t.output.width = width;
    t.output.height = width * 3 / 4;
    t.output.frameRate = 25;
    t.addVideoClip(a, 0, 4.0, engine::ResizeMode::Stretch);
    t.addVideoClip(b, 0, 4.0, engine::ResizeMode::Stretch);
    t.addAudioClip(soundA.empty() ? a : soundA, 0, 4.0);
    t.addAudioClip(soundB.empty() ? b : soundB, 0, 4.0);
    t.addTransition(fadeIndex(), -1, 1);
    t.output.copyUnchanged = copy;
    return t;
}

using smarttest::saved;

using smarttest::lines;

std::string decodeErrors(const std::string& path) {
    std::string out;
    fixtures::run("ffmpeg -nostdin -v error -i " + shellQuote(path) + " -f null - 2>&1", &out);
    return out.substr(0, 400);  // the first complaints say enough
}

// Decoded pictures in showing order: (pts in the stream's time base, md5).
struct Picture {
    long long pts;
    std::string hash;
};
std::vector<Picture> pictures(const std::string& path) {
    std::vector<Picture> result;
    for (const std::string& line :
         lines("ffmpeg -nostdin -v error -i " + shellQuote(path) + " -map 0:v -f framemd5 -")) {
        std::vector<std::string> f;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ',')) f.push_back(cell.substr(cell.find_first_not_of(' ')));
        if (f.size() == 6) result.push_back({std::atoll(f[2].c_str()), f[5]});
    }
    return result;
}

// The video stream's time base denominator as framemd5 states it.
long long timeBaseDenominator(const std::string& path) {
    std::string out;
    fixtures::run(
        "ffmpeg -nostdin -v error -i " + shellQuote(path) + " -map 0:v -frames:v 1 -f framemd5 - | grep '^#tb 0'",
        &out);
    return std::atoll(out.substr(out.find('/') + 1).c_str());
}

// The start time of the first stream of a kind ("v", "a"), in seconds.
double startTime(const std::string& path, const std::string& stream) {
    for (const std::string& line : lines("ffprobe -v error -select_streams " + stream +
                                         ":0 -show_entries stream=start_time -of default=nw=1 " + shellQuote(path)))
        if (line.rfind("start_time=", 0) == 0) return std::atof(line.c_str() + 11);
    return -1.0;
}

// Pictures, in showing order, that are keyframes.
std::vector<int> keyframes(const std::string& path) {
    std::vector<int> result;
    int index = 0;
    for (const std::string& line : lines("ffprobe -v error -select_streams v -show_frames -show_entries "
                                         "frame=key_frame -of default=nw=1 " +
                                         shellQuote(path)))
        if (line.rfind("key_frame=", 0) == 0) {
            if (line == "key_frame=1") result.push_back(index);
            ++index;
        }
    return result;
}

// Each picture's place in decode order, in showing order, as the decoder numbers it.
std::vector<int> decodeOrder(const std::string& path) {
    std::vector<int> result;
    for (const std::string& line : lines("ffprobe -v error -select_streams v -show_frames -show_entries "
                                         "frame=coded_picture_number -of default=nw=1 " +
                                         shellQuote(path)))
        if (line.rfind("coded_picture_number=", 0) == 0) result.push_back(std::atoi(line.c_str() + 21));
    return result;
}

// Where a copy from the keyframe at `from` may stop, at `limit` at most: the
// last picture before which every picture decoded since the keyframe has
// been shown, so none of them needs one that is left out.
int copyEnd(const std::vector<int>& decoded, int from, int limit) {
    int end = from, latest = -1;
    for (int e = from + 1; e <= limit && e <= static_cast<int>(decoded.size()); ++e) {
        latest = std::max(latest, decoded[e - 1]);
        if (latest == decoded[from] + (e - from) - 1) end = e;
    }
    return end;
}

std::vector<std::string> packetHashes(const std::string& path, const std::string& stream = "v") {
    return lines("ffprobe -v error -select_streams " + stream + " -show_packets -show_data_hash md5 " +
                 "-show_entries packet=data_hash -of csv=p=0 " + shellQuote(path));
}

// How many of the movie's video packets are, byte for byte, packets of a or b.
int packetsFoundIn(const std::string& movie, const std::string& a, const std::string& b) {
    std::multiset<std::string> sourcePackets;
    for (const auto& h : packetHashes(a)) sourcePackets.insert(h);
    for (const auto& h : packetHashes(b)) sourcePackets.insert(h);
    int found = 0;
    for (const auto& h : packetHashes(movie)) found += sourcePackets.count(h) > 0 ? 1 : 0;
    return found;
}

// Luma PSNR of each picture of `a` against `b`, in showing order, both
// timed by their count (a program stream starts late and times some pictures
// only by their neighbours).
std::vector<double> lumaPsnr(const std::string& a, const std::string& b) {
    std::vector<double> result;
    for (const std::string& line : lines("ffmpeg -nostdin -v error -i " + shellQuote(a) + " -i " + shellQuote(b) +
                                         " -lavfi '[0:v]setpts=N/(25*TB)[p];[1:v]setpts=N/(25*TB)[q];"
                                         "[p][q]psnr=stats_file=-' -f null -")) {
        const auto at = line.find("psnr_y:");
        if (at == std::string::npos) continue;
        const std::string v = line.substr(at + 7, line.find(' ', at) - at - 7);
        result.push_back(v == "inf" ? 99.0 : std::atof(v.c_str()));
    }
    return result;
}

// The same composition rendered losslessly by the ffmpeg program: the first
// clip holds its last picture and the second its first for the second each
// lacks, a fade over the 2 s around the cut.
std::string losslessOracle(const std::string& a, const std::string& b, const std::string& name) {
    return fixtures::make(name, "-i " + shellQuote(a) + " -i " + shellQuote(b) +
                                    " -filter_complex '[0:v]setpts=N/(25*TB),tpad=stop_mode=clone:stop_duration=1[x];"
                                    "[1:v]setpts=N/(25*TB),tpad=start_mode=clone:start_duration=1[y];"
                                    "[x][y]xfade=transition=fade:duration=2:offset=3,format=yuv420p[v]' "
                                    "-map '[v]' -c:v ffv1");
}

double mean(const std::vector<double>& v, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += v[i];
    return to > from ? sum / (to - from) : 0.0;
}

struct Case {
    const char* name;
    Source source;
    const char* extension;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SmartSave : public ::testing::TestWithParam<Case> {};

TEST_P(SmartSave, CopiesOutsideTheStretchesAndEncodesTheRestSoundly) {
    const Case& c = GetParam();
    const std::string a = sourceClip(c.source, false), b = sourceClip(c.source, true);
    const std::string soundA = soundFor(c.source, a, false), soundB = soundFor(c.source, b, true);
    const engine::Timeline timeline = joined(a, b, true, soundA, soundB, c.source.width);
    const std::vector<std::string> choices = engine::smartSaveChoices(timeline, std::string("x.") + c.extension);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].rfind("copied", 0), 0u) << choices[0];
    EXPECT_EQ(choices[1].rfind("copied", 0), 0u) << choices[1];

    const std::string smart = saved(timeline, std::string(c.name) + "_smart." + c.extension);
    const std::string full =
        saved(joined(a, b, false, soundA, soundB, c.source.width), std::string(c.name) + "_full." + c.extension);
    EXPECT_EQ(decodeErrors(smart), "");
    // When B-frames leave a picture waiting to be shown at the stretch's
    // IDR, OpenH264 may decode the IDR's period into that picture's buffer
    // before showing it (two x264 streams, the first cut after a group of
    // B-frames and followed by the second, show the same): there only the
    // count and times are compared.
    if (seconddecoder::hasSecondDecoder(smart))
        seconddecoder::expectPlaysInBoth(smart, 200, c.source.width, c.source.height(), {a, b},
                                         c.source.codec != "h264" || c.source.bFrames == 0);

    // 200 pictures, each at its own time after the first, and the first
    // with the sound's first sample: no seam shifts anything.
    const std::vector<Picture> out = pictures(smart);
    ASSERT_EQ(out.size(), 200u);
    const long long den = timeBaseDenominator(smart);
    ASSERT_GT(den, 0);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(static_cast<double>(out[i].pts - out[0].pts) / den, i / 25.0, 0.5 / 25) << "picture " << i;
    const double videoStart = startTime(smart, "v"), audioStart = startTime(smart, "a");
    EXPECT_NEAR(videoStart, audioStart, 1.0 / 25);

    // Expected copies, from the sources' keyframes and decode order as
    // ffprobe finds them (every GOP closed): the first clip from its start
    // into the GOP that the window (at 3 s) cuts, as far as that GOP's
    // pictures allow; the second from its first keyframe at or after the
    // window's end (1 s into it) to its end.
    int lastKey = 0, secondFrom = 100;
    for (int k : keyframes(a))
        if (k <= 75) lastKey = std::max(lastKey, k);
    for (int k : keyframes(b))
        if (k >= 25) secondFrom = std::min(secondFrom, k);
    const int firstEnd = copyEnd(decodeOrder(a), lastKey, 75);
    ASSERT_GT(firstEnd, 0);
    ASSERT_GE(firstEnd, lastKey);
    if (c.source.bFrames == 0) {
        EXPECT_EQ(firstEnd, 75);  // every picture is a place to stop
    }
    ASSERT_LT(secondFrom, 100);
    const std::vector<Picture> pa = pictures(a), pb = pictures(b);
    ASSERT_EQ(pa.size(), 100u);
    ASSERT_EQ(pb.size(), 100u);
    for (int i = 0; i < firstEnd; ++i) ASSERT_EQ(out[i].hash, pa[i].hash) << "picture " << i;
    for (int s = secondFrom; s < 100; ++s) ASSERT_EQ(out[100 + s].hash, pb[s].hash) << "picture " << 100 + s;

    // The copied packets are the sources' bytes, and only those.
    EXPECT_EQ(packetsFoundIn(smart, a, b), firstEnd + (100 - secondFrom));

    // The encoded stretch, against a lossless render by the ffmpeg program:
    // 40 dB at the default quality, and as good as the full render of the
    // same composition. (x264's CRF 23 reaches 40 dB from 320x240 up on
    // these pictures, so the H.264 clips are that size; the MPEG ones, at a
    // fixed quantiser of 3, reach it at any size.)
    const std::string oracle = losslessOracle(a, b, std::string(c.name) + "_oracle.mkv");
    const std::vector<double> smartPsnr = lumaPsnr(smart, oracle), fullPsnr = lumaPsnr(full, oracle);
    ASSERT_EQ(smartPsnr.size(), 200u);
    ASSERT_EQ(fullPsnr.size(), 200u);
    const size_t from = firstEnd, to = 100 + secondFrom;
    EXPECT_GE(mean(smartPsnr, from, to), 40.0);
    EXPECT_GE(mean(smartPsnr, from, to), mean(fullPsnr, from, to) - 1.0);
    EXPECT_GE(*std::min_element(smartPsnr.begin() + from, smartPsnr.begin() + to), 39.0);

    // Sound is rendered as for the full path: the same samples, the same length.
    EXPECT_EQ(packetHashes(smart, "a"), packetHashes(full, "a"));
    EXPECT_NEAR(enginetest::decodeSound(smart).size() / 8000.0, 8.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(H264, SmartSave,
                         ::testing::Values(Case{"gop1s", {25, 0, false, "h264", 320}, "mp4"},
                                           Case{"gop2s_bframes", {50, 3, false, "h264", 320}, "mp4"},
                                           Case{"gop1s_bframes_mov", {25, 3, false, "h264", 320}, "mov"},
                                           Case{"gop2s_mkv", {50, 0, false, "h264", 320}, "mkv"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pictures the encoded stretches start over from carry the encoder's
// sequence header or VOL, the copied ones their own: both decode alike.
INSTANTIATE_TEST_SUITE_P(Mpeg, SmartSave,
                         ::testing::Values(Case{"mpeg2_gop1s", {25, 0, false, "mpeg2"}, "mpg"},
                                           Case{"mpeg2_gop2s_bframes", {50, 2, false, "mpeg2"}, "mpg"},
                                           Case{"mpeg2_gop1s_bframes", {25, 2, false, "mpeg2"}, "mpg"},
                                           Case{"mpeg4_gop1s", {25, 0, false, "mpeg4"}, "avi"},
                                           Case{"mpeg4_gop2s", {50, 0, false, "mpeg4"}, "avi"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SmartSaveChoice, IneligibleClipsTakeTheFullPathAndSayWhy) {
    const std::string a = h264Clip({25, 0}, false);
    struct Ineligible {
        std::string second;
        const char* extension;
        const char* reason;
    };
    const Ineligible cases[] = {
        {fixtures::make("b_320.mp4", "-f lavfi -i testsrc2=s=320x240:r=25:d=4 -c:v libx264 -g 25 -pix_fmt yuv420p"),
         "mp4", "size 320x240"},
        {fixtures::make("b_30fps.mp4", "-f lavfi -i testsrc2=s=160x120:r=30:d=4 -c:v libx264 -g 30 -pix_fmt yuv420p"),
         "mp4", "frame rate 30"},
        {fixtures::make("b_mpeg4.mp4", "-f lavfi -i testsrc2=s=160x120:r=25:d=4 -c:v mpeg4 -g 25"), "mp4",
         "codec mpeg4"},
        {fixtures::make("b_444.mp4", "-f lavfi -i testsrc2=s=160x120:r=25:d=4 -c:v libx264 -g 25 -pix_fmt yuv444p"),
         "mp4", "pixel format yuv444p"},
        {fixtures::make("b_rotated.mp4",
                        "-i " + shellQuote(h264Clip({25, 0}, true)) + " -c copy -metadata:s:v rotate=90"),
         "mp4", "rotated by"},
        {h264Clip({25, 3, true}, true), "mp4", "open"},
        {h264Clip({25, 0}, true), "avi", "codec h264 is not the output's mpeg4"},
        {h264Clip({25, 0}, true), "wmv", "MPEG-4 Part 2 into .avi only"},
    };
    for (const Ineligible& c : cases) {
        const std::vector<std::string> choices =
            engine::smartSaveChoices(joined(a, c.second), std::string("x.") + c.extension);
        ASSERT_EQ(choices.size(), 2u);
        EXPECT_EQ(choices[1].rfind("re-encoded: ", 0), 0u) << choices[1];
        EXPECT_NE(choices[1].find(c.reason), std::string::npos) << c.reason << " / " << choices[1];
    }
    engine::Timeline forced = joined(a, h264Clip({25, 0}, true), false);
    for (const std::string& choice : engine::smartSaveChoices(forced, "x.mp4"))
        EXPECT_EQ(choice.rfind("re-encoded: ", 0), 0u) << choice;
}

// Saves a then b: a's pictures before the window are its own, bit for bit,
// and none of b's packets is in the movie.
void expectFirstCopiedSecondEncoded(const std::string& a, const std::string& b, const std::string& name) {
    const std::string out = saved(joined(a, b), name);
    EXPECT_EQ(decodeErrors(out), "");
    seconddecoder::expectPlaysInBoth(out, 200, 160, 120, {a});
    const std::vector<Picture> got = pictures(out), pa = pictures(a);
    ASSERT_EQ(got.size(), 200u);
    for (int i = 0; i < 75; ++i) ASSERT_EQ(got[i].hash, pa[i].hash) << "picture " << i;
    std::multiset<std::string> own;
    for (const auto& h : packetHashes(b)) own.insert(h);
    for (const auto& h : packetHashes(out)) EXPECT_EQ(own.count(h), 0u);
}

TEST(SmartSaveChoice, ClipThatCannotBeCopiedIsEncodedWholeBesideACopiedOne) {
    const std::string a = h264Clip({25, 0}, false);
    const std::string b = fixtures::make("b_320_sound.mp4",
                                         "-f lavfi -i testsrc2=s=320x240:r=25:d=4 -f lavfi -i sine=f=660:r=48000:d=4 "
                                         "-c:v libx264 -g 25 -pix_fmt yuv420p -c:a aac -shortest");
    expectFirstCopiedSecondEncoded(a, b, "mixed.mp4");
}

// Two clips whose parameter sets share an id but not their bytes (x264's
// High and Main profiles both number theirs 0): the second cannot be copied
// beside the first, whose sets the movie declares.
TEST(SmartSaveChoice, ClipWhoseParameterSetsClashIsEncodedWholeBesideACopiedOne) {
    const std::string a = h264Clip({25, 0}, false);  // High
    const std::string b =
        fixtures::make("b_main_profile.mp4",
                       "-f lavfi -i testsrc2=s=160x120:r=25:d=4,hue=h=120 -f lavfi -i sine=f=660:r=48000:d=4 "
                       "-c:v libx264 -profile:v main -preset veryfast -crf 23 -g 25 -keyint_min 25 "
                       "-sc_threshold 0 -bf 0 -pix_fmt yuv420p -c:a aac -shortest");
    const std::vector<std::string> choices = engine::smartSaveChoices(joined(a, b), "x.mp4");
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].rfind("copied", 0), 0u) << choices[0];
    EXPECT_NE(choices[1].find("parameter sets clash"), std::string::npos) << choices[1];
    expectFirstCopiedSecondEncoded(a, b, "clashing_sets.mp4");
}

// A clip whose parameter sets change at an IDR inside it: its avcC holds
// the High profile's, and from 2 s on each IDR brings the Main profile's,
// under the same id, in the stream. It cannot be copied as if its avcC held
// all it uses: it is encoded whole, and the clip after it is still copied.
std::string setsChangeInside() {
    const std::string dir = fixtures::tempDir();
    const std::string common = " -preset veryfast -crf 23 -g 25 -keyint_min 25 -sc_threshold 0 -bf 0 -pix_fmt yuv420p";
    const std::string high =
        fixtures::make("sets_high.h264", "-f lavfi -i testsrc2=s=160x120:r=25:d=2 -c:v libx264" + common);
    const std::string main = fixtures::make("sets_main.h264",
                                            "-f lavfi -i testsrc2=s=160x120:r=25:d=2,hue=h=60 "
                                            "-c:v libx264 -profile:v main" +
                                                common);
    // The first half keeps its sets in the avcC only, the second in the stream too.
    const std::string first = fixtures::make(
        "sets_high.mp4", "-framerate 25 -i " + shellQuote(high) + " -c copy -bsf:v 'filter_units=remove_types=7|8'");
    const std::string second = fixtures::make("sets_main.mp4", "-framerate 25 -i " + shellQuote(main) + " -c copy");
    const std::string list = dir + "/sets_list.txt";
    std::ofstream(list) << "file " << shellQuote(first) << "\nfile " << shellQuote(second) << "\n";
    return fixtures::make("sets_change.mp4", "-f concat -safe 0 -auto_convert 0 -i " + shellQuote(list) +
                                                 " -f lavfi -i sine=f=440:r=48000:d=4 -map 0:v -map 1:a -c:v copy "
                                                 "-c:a aac -shortest");
}

TEST(SmartSaveChoice, ClipWhoseParameterSetsChangeInsideIsEncodedWhole) {
    const std::string a = setsChangeInside(), b = h264Clip({25, 0}, true);
    ASSERT_EQ(decodeErrors(a), "") << "the fixture itself";
    const std::vector<std::string> choices = engine::smartSaveChoices(joined(a, b), "x.mp4");
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_NE(choices[0].find("parameter sets change inside the stream"), std::string::npos) << choices[0];
    EXPECT_EQ(choices[1].rfind("copied", 0), 0u) << choices[1];

    const std::string out = saved(joined(a, b), "sets_change_first.mp4");
    EXPECT_EQ(decodeErrors(out), "");
    const std::vector<Picture> got = pictures(out), pb = pictures(b);
    ASSERT_EQ(got.size(), 200u);
    ASSERT_EQ(pb.size(), 100u);
    int secondFrom = 100;
    for (int k : keyframes(b))
        if (k >= 25) secondFrom = std::min(secondFrom, k);
    for (int i = secondFrom; i < 100; ++i) ASSERT_EQ(got[100 + i].hash, pb[i].hash) << "picture " << 100 + i;
    std::multiset<std::string> own;
    for (const auto& h : packetHashes(a)) own.insert(h);
    for (const auto& h : packetHashes(out)) EXPECT_EQ(own.count(h), 0u) << "a packet of the first clip was copied";
}

// Packets (in decode order) the container's own index flags as keyframes
// (without the parser, which would find IDRs itself), and pictures (by
// decode order) the decoder finds it can start from.
std::set<int> flaggedKeyPackets(const std::string& path) {
    std::set<int> keys;
    int index = 0;
    for (const std::string& flags : lines("ffprobe -v error -fflags +noparse+nofillin -select_streams v "
                                          "-show_entries packet=flags -of csv=p=0 " +
                                          shellQuote(path)))
        if (flags[0] == 'K') keys.insert(index++);
        else ++index;
    return keys;
}
std::set<int> decoderKeyPictures(const std::string& path) {
    std::set<int> keys;
    for (const std::string& line : lines("ffprobe -v error -select_streams v -show_frames -show_entries "
                                         "frame=key_frame,coded_picture_number -of csv=p=0 " +
                                         shellQuote(path))) {
        const auto comma = line.find(',');
        if (comma != std::string::npos && line[0] == '1') keys.insert(std::atoi(line.c_str() + comma + 1));
    }
    return keys;
}

// The keyframes the container lists (MP4's sync samples, AVI's index), which
// players seek to and start from, are the pictures the decoder can start
// from, in the copies and in the encoded stretches alike, and only those. (A
// program stream lists none: players find its keyframes in the stream.)
TEST(SmartSave, KeyframeFlagsMarkTheCopiedAndTheEncodedKeyframes) {
    const Source sources[] = {{25, 0}, {25, 0, false, "mpeg4"}};
    for (const Source& s : sources) {
        SCOPED_TRACE(s.codec);
        const std::string a = sourceClip(s, false), b = sourceClip(s, true);
        const std::string extension = s.codec == "h264" ? "mp4" : "avi";
        const std::string out =
            saved(joined(a, b, true, soundFor(s, a, false), soundFor(s, b, true)), "keyflags." + extension);
        const std::set<int> flagged = flaggedKeyPackets(out), decodable = decoderKeyPictures(out);
        EXPECT_EQ(flagged, decodable);
        // Copies from both clips and the stretch between them: keyframes at
        // 0, 1, 2 s (copied), the stretch's first picture, then the second
        // clip's copies.
        EXPECT_GE(decodable.size(), 6u);
    }
}

}  // namespace

namespace {

TEST(SmartSaveChoice, MpegClipsThatCannotJoinTakeTheFullPathAndSayWhy) {
    const std::string mpeg2 = sourceClip({25, 0, false, "mpeg2"}, false);
    const std::string mpeg4 = sourceClip({25, 0, false, "mpeg4"}, false);
    const std::string clip = "-f lavfi -i testsrc2=s=160x120:r=25:d=4 ";
    struct Ineligible {
        std::string first, second;
        const char* extension;
        const char* reason;  // of the second clip
    };
    const Ineligible cases[] = {
        {mpeg2, sourceClip({25, 2, true, "mpeg2"}, true), "mpg", "GOPs are open"},
        {mpeg2, fixtures::make("m2_320.mpg", clip + "-vf scale=320:240 -c:v mpeg2video -q:v 3 -g 25"), "mpg",
         "size 320x240"},
        // Pictures after a low-delay sequence are shown at once, after the
        // other kind one later: the two cannot follow each other.
        {fixtures::make("m2_lowdelay.mpg", clip + "-c:v mpeg2video -q:v 3 -g 25 -flags +low_delay"), mpeg2, "mpg",
         "low-delay flag"},
        {mpeg4, sourceClip({25, 2, false, "mpeg4"}, true), "avi", "it has B-frames"},
        {mpeg4, fixtures::make("m4_qpel.avi", clip + "-c:v mpeg4 -q:v 3 -g 25 -flags +qpel"), "avi", "quarter-pel"},
        {mpeg4, fixtures::make("m4_interlaced.avi", clip + "-c:v mpeg4 -q:v 3 -g 25 -flags +ildct+ilme"), "avi",
         "interlaced"},
        {mpeg2, mpeg4, "mpg", "codec mpeg4 is not the output's mpeg2video"},
        {mpeg4, mpeg2, "avi", "codec mpeg2video is not the output's mpeg4"},
    };
    for (const Ineligible& c : cases) {
        const std::vector<std::string> choices =
            engine::smartSaveChoices(joined(c.first, c.second), std::string("x.") + c.extension);
        ASSERT_EQ(choices.size(), 2u);
        EXPECT_EQ(choices[0].rfind("copied", 0), 0u) << c.reason << " / " << choices[0];
        EXPECT_EQ(choices[1].rfind("re-encoded: ", 0), 0u) << choices[1];
        EXPECT_NE(choices[1].find(c.reason), std::string::npos) << c.reason << " / " << choices[1];
    }
}

TEST(SmartSaveChoice, OpenGopProgramStreamIsEncodedWholeBesideACopiedOne) {
    const std::string a = sourceClip({25, 0, false, "mpeg2"}, false);
    const std::string b = sourceClip({25, 2, true, "mpeg2"}, true);
    expectFirstCopiedSecondEncoded(a, b, "mixed.mpg");
}

// A first clip whose GOPs are open can still be copied from its start: its
// pictures up to the window, as far as the pictures shown before each
// keyframe but decoded after it allow.
TEST(SmartSaveChoice, OpenGopFirstClipIsCopiedFromItsStartUpToTheWindow) {
    const Source sources[] = {{25, 3, true, "h264"}, {25, 2, true, "mpeg2"}};
    for (const Source& open : sources) {
        SCOPED_TRACE(open.codec);
        Source closed = open;
        closed.openGop = false;
        const std::string a = sourceClip(open, false), b = sourceClip(closed, true);
        const engine::Timeline timeline = joined(a, b, true, soundFor(open, a, false), soundFor(closed, b, true));
        const std::string extension = open.codec == "h264" ? "mp4" : "mpg";
        const std::vector<std::string> choices = engine::smartSaveChoices(timeline, "x." + extension);
        ASSERT_EQ(choices.size(), 2u);
        EXPECT_EQ(choices[0].rfind("copied", 0), 0u) << choices[0];

        const std::string out = saved(timeline, "open_first_" + open.codec + "." + extension);
        EXPECT_EQ(decodeErrors(out), "");
        const std::vector<Picture> got = pictures(out), pa = pictures(a), pb = pictures(b);
        ASSERT_EQ(got.size(), 200u);
        const int firstEnd = copyEnd(decodeOrder(a), 0, 75);
        EXPECT_GT(firstEnd, 50);  // past keyframes that are not cut points
        int secondFrom = 100;
        for (int k : keyframes(b))
            if (k >= 25) secondFrom = std::min(secondFrom, k);
        for (int i = 0; i < firstEnd; ++i) ASSERT_EQ(got[i].hash, pa[i].hash) << "picture " << i;
        for (int i = secondFrom; i < 100; ++i) ASSERT_EQ(got[100 + i].hash, pb[i].hash) << "picture " << 100 + i;
        EXPECT_EQ(packetsFoundIn(out, a, b), firstEnd + (100 - secondFrom));
    }
}

// Reads a whole file.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Start codes (the byte after 00 00 01) in order.
std::vector<uint8_t> startCodes(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> codes;
    for (size_t i = 0; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) codes.push_back(bytes[i + 3]);
    return codes;
}

// An MPEG-2 clip whose sequence header comes only once, at its start, as
// some cameras write them: its later GOPs start with a GOP header alone.
std::string onceHeadedClip() {
    const std::string whole = fixtures::make(
        "headed.mpeg2video", "-f lavfi -i testsrc2=s=160x120:r=25:d=4,hue=h=120 -c:v mpeg2video -q:v 3 -g 25");
    const std::string stripped = fixtures::tempDir() + "/once_headed.m2v";
    std::vector<uint8_t> bytes = fileBytes(whole), kept;
    bool seen = false, skipping = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const bool code = i + 3 < bytes.size() && bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1;
        if (code && bytes[i + 3] == 0xB3) {
            skipping = seen;
            seen = true;
        } else if (code && bytes[i + 3] != 0xB5) {
            skipping = false;  // the sequence extension goes with its header
        }
        if (!skipping) kept.push_back(bytes[i]);
    }
    std::ofstream(stripped, std::ios::binary).write(reinterpret_cast<const char*>(kept.data()), kept.size());
    return fixtures::make("once_headed.mpg", "-f mpegvideo -r 25 -i " + shellQuote(stripped) + " -c copy");
}

TEST(SmartSave, CopiedMpeg2GopGetsTheSequenceHeaderItLacks) {
    const std::string a = sourceClip({25, 0, false, "mpeg2"}, false), b = onceHeadedClip();
    const std::vector<uint8_t> sourceCodes = startCodes(fileBytes(b));
    ASSERT_EQ(std::count(sourceCodes.begin(), sourceCodes.end(), 0xB3), 1);  // the fixture is what it claims
    const engine::Timeline timeline =
        joined(a, b, true, soundFor({25, 0, false, "mpeg2"}, a, false), soundFor({25, 0, false, "mpeg2"}, b, true));
    ASSERT_EQ(engine::smartSaveChoices(timeline, "x.mpg")[1].rfind("copied", 0), 0u);
    const std::string out = saved(timeline, "headed.mpg");
    EXPECT_EQ(decodeErrors(out), "");
    seconddecoder::expectPlaysInBoth(out, 200, 160, 120, {a, b});
    const std::vector<Picture> got = pictures(out), pb = pictures(b);
    ASSERT_EQ(got.size(), 200u);
    for (int s = 25; s < 100; ++s) ASSERT_EQ(got[100 + s].hash, pb[s].hash) << "picture " << 100 + s;

    // Every GOP of the movie, copied or encoded, starts with a sequence
    // header: a player that starts or seeks there can decode it.
    const std::string video = fixtures::tempDir() + "/headed_video.m2v";
    ASSERT_EQ(fixtures::run("ffmpeg -nostdin -v error -y -i " + shellQuote(out) + " -map 0:v -c copy -f mpeg2video " +
                            shellQuote(video)),
              0);
    const std::vector<uint8_t> codes = startCodes(fileBytes(video));
    int gops = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] != 0xB8) continue;
        ++gops;
        size_t k = i;
        while (k > 0 && codes[k - 1] != 0xB3 && codes[k - 1] >= 0xB0) --k;  // back over extensions and user data
        EXPECT_TRUE(k > 0 && codes[k - 1] == 0xB3) << "GOP " << gops << " has no sequence header";
    }
    EXPECT_GE(gops, 8);
}

// A program stream's sound usually starts a little before its pictures;
// the renderer then shows each clip's first picture a little late, and the
// copies must follow it. Every picture's brightness differs from its
// neighbours', so a copy one picture off shows.
TEST(SmartSave, ProgramStreamWhoseSoundStartsFirstIsCopiedWhereTheRendererShowsIt) {
    // Pictures big enough to fill a pack each, so the program stream times them all.
    auto clip = [](const char* name, int offset) {
        return fixtures::make(name, "-f lavfi -i testsrc2=s=160x120:r=25:d=4,geq=lum='clip(lum(X\\,Y)+mod(N*37+" +
                                        std::to_string(offset) +
                                        "\\,120)-60\\,16\\,235)':cb='cb(X\\,Y)':cr='cr(X\\,Y)' -f lavfi "
                                        "-i sine=f=440:r=48000:d=4 -c:v mpeg2video -q:v 3 -g 25 -c:a mp2 -shortest");
    };
    const std::string a = clip("steps_a.mpg", 0), b = clip("steps_b.mpg", 100);
    ASSERT_GT(startTime(a, "v"), startTime(a, "a"));  // the fixture is what it claims
    const std::string smart = saved(joined(a, b), "steps_smart.mpg");
    const std::string full = saved(joined(a, b, false), "steps_full.mpg");
    EXPECT_EQ(decodeErrors(smart), "");
    seconddecoder::expectPlaysInBoth(smart, 200, 160, 120, {a, b});
    ASSERT_EQ(pictures(smart).size(), 200u);
    int copied = 0;
    std::multiset<std::string> sourcePictures;
    for (const Picture& p : pictures(a)) sourcePictures.insert(p.hash);
    for (const Picture& p : pictures(b)) sourcePictures.insert(p.hash);
    for (const Picture& p : pictures(smart)) copied += sourcePictures.count(p.hash) > 0 ? 1 : 0;
    EXPECT_GE(copied, 90);
    const std::vector<double> psnr = lumaPsnr(smart, full);
    ASSERT_EQ(psnr.size(), 200u);
    for (size_t i = 0; i < psnr.size(); ++i) EXPECT_GE(psnr[i], 35.0) << "picture " << i;
}

}  // namespace

namespace {

// A hand-made H.264 stream reordered deeper than x264 makes any (it stops
// at two pictures): every picture is intra-coded, so any showing order is
// valid, and the order is set by rewriting each slice's picture order count,
// the SPS's reorder and buffer sizes, and the container's times. After the
// first picture, each run of six is decoded as showing pictures
// 4 5 6 1 2 3: a picture waits three others in the decoder.
namespace deep {

using Bytes = std::vector<uint8_t>;
constexpr int kReorder = 3;

Bytes unescape(const uint8_t* p, size_t n) {
    Bytes out;
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

Bytes escape(const Bytes& rbsp) {
    Bytes out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

struct BitReader {
    const Bytes& bytes;
    size_t at = 0;  // in bits
    uint64_t u(int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i, ++at) {
            if (at / 8 >= bytes.size()) throw std::runtime_error("the unit ends early");
            v = v << 1 | ((bytes[at / 8] >> (7 - at % 8)) & 1);
        }
        return v;
    }
    uint64_t ue() {
        int zeros = 0;
        while (u(1) == 0)
            if (++zeros > 31) throw std::runtime_error("a number is too long");
        return ((uint64_t{1} << zeros) - 1) + u(zeros);
    }
};

struct BitWriter {
    Bytes bytes;
    int used = 8;
    void u(int n, uint64_t v) {
        for (int i = n - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= static_cast<uint8_t>(((v >> i) & 1) << (7 - used++));
        }
    }
    void ue(uint64_t v) {
        int bits = 0;
        while ((v + 1) >> (bits + 1)) ++bits;
        u(bits, 0);
        u(bits + 1, v + 1);
    }
};

// What the slices need of the SPS.
struct SpsFacts {
    int frameNumBits = 0, pocBits = 0;
    bool frameMbsOnly = true;
};

// The SPS (its RBSP after the header byte) with the reorder and buffer
// sizes of the bitstream restriction set to carry kReorder pictures.
Bytes rewriteSps(const Bytes& rbsp, SpsFacts& facts) {
    BitReader r{rbsp};
    BitWriter w;
    auto cu = [&](int n) {
        const uint64_t v = r.u(n);
        w.u(n, v);
        return v;
    };
    auto cue = [&] {
        const uint64_t v = r.ue();
        w.ue(v);
        return v;
    };
    auto hrd = [&] {
        const uint64_t count = cue() + 1;
        cu(4);
        cu(4);
        for (uint64_t i = 0; i < count; ++i) {
            cue();
            cue();
            cu(1);
        }
        cu(5);
        cu(5);
        cu(5);
        cu(5);
    };
    const uint64_t profile = cu(8);
    cu(8);
    cu(8);
    cue();
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244) {
        if (cue() == 3) cu(1);
        cue();
        cue();
        cu(1);
        if (cu(1)) throw std::runtime_error("scaling lists are not expected");
    }
    facts.frameNumBits = static_cast<int>(cue()) + 4;
    if (cue() != 0) throw std::runtime_error("picture order count type 0 expected");
    facts.pocBits = static_cast<int>(cue()) + 4;
    const uint64_t refs = cue();
    cu(1);
    cue();
    cue();
    facts.frameMbsOnly = cu(1);
    if (!facts.frameMbsOnly) cu(1);
    cu(1);
    if (cu(1)) {
        cue();
        cue();
        cue();
        cue();
    }
    if (!cu(1)) throw std::runtime_error("a VUI is expected");
    if (cu(1) && cu(8) == 255) {
        cu(16);
        cu(16);
    }
    if (cu(1)) cu(1);
    if (cu(1)) {
        cu(3);
        cu(1);
        if (cu(1)) {
            cu(8);
            cu(8);
            cu(8);
        }
    }
    if (cu(1)) {
        cue();
        cue();
    }
    if (cu(1)) {
        cu(32);
        cu(32);
        cu(1);
    }
    const bool nal = cu(1);
    if (nal) hrd();
    const bool vcl = cu(1);
    if (vcl) hrd();
    if (nal || vcl) cu(1);
    cu(1);
    if (r.u(1)) {
        w.u(1, 1);
        cu(1);
        cue();
        cue();
        cue();
        cue();
        r.ue();
        r.ue();
    } else {
        w.u(1, 1);
        w.u(1, 1);
        w.ue(2);
        w.ue(1);
        w.ue(16);
        w.ue(16);
    }
    w.ue(kReorder);
    w.ue(std::max<uint64_t>(refs, kReorder + 1));
    w.u(1, 1);  // the stop bit; the rest of the byte stays zero
    return w.bytes;
}

// The picture shown at decode position n (of `count`).
int shownAt(int n, int count) {
    const int runs = (count - 1) / 6;
    if (n == 0 || n > runs * 6) return n;
    const int run = (n - 1) / 6, pos = (n - 1) % 6;
    return 1 + run * 6 + (pos < 3 ? pos + 3 : pos - 3);
}

// Sets the picture order count of a slice (its RBSP after the header byte).
void setPictureOrder(Bytes& rbsp, bool idr, const SpsFacts& facts, int order) {
    BitReader r{rbsp};
    r.ue();
    r.ue();
    r.ue();
    r.u(facts.frameNumBits);
    if (!facts.frameMbsOnly && r.u(1)) r.u(1);
    if (idr) r.ue();
    const int value = order % (1 << facts.pocBits);
    for (int i = facts.pocBits - 1; i >= 0; --i, ++r.at) {
        uint8_t& byte = rbsp[r.at / 8];
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (r.at % 8));
        byte = static_cast<uint8_t>(((value >> i) & 1) ? (byte | mask) : (byte & ~mask));
    }
}

// Rewrites an Annex B stream of `count` intra pictures, one slice each.
Bytes reorder(const Bytes& stream, int count) {
    std::vector<std::pair<size_t, size_t>> units;  // payload start, end
    for (size_t i = 0; i + 3 <= stream.size();) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            if (!units.empty()) {
                size_t end = i;
                while (end > units.back().first && stream[end - 1] == 0) --end;
                units.back().second = end;
            }
            units.push_back({i + 3, stream.size()});
            i += 3;
        } else {
            ++i;
        }
    }
    SpsFacts facts;
    Bytes out;
    int picture = -1;
    for (const auto& [from, to] : units) {
        const uint8_t header = stream[from];
        const int type = header & 0x1f;
        Bytes rbsp = unescape(stream.data() + from + 1, to - from - 1);
        if (type == 7) rbsp = rewriteSps(rbsp, facts);
        if (type == 1 || type == 5) {
            if (BitReader{rbsp}.ue() == 0) ++picture;
            setPictureOrder(rbsp, type == 5, facts, 2 * shownAt(picture, count));
        }
        const Bytes body = escape(rbsp);
        // Three-byte start codes: the ffmpeg program would take the zero
        // of a four-byte one into the parameter set it copies to the avcC.
        out.insert(out.end(), {0, 0, 1, header});
        out.insert(out.end(), body.begin(), body.end());
    }
    if (picture + 1 != count) throw std::runtime_error("expected one slice a picture");
    return out;
}

// 4 s at 25 fps, 160x120, with a tone.
std::string clip() {
    const std::string path = fixtures::tempDir() + "/deep_reorder.mp4";
    if (std::filesystem::exists(path)) return path;
    constexpr int kCount = 100;
    // Every picture a keyframe, only the first an IDR: intra pictures that
    // pictures may be shown around. B-frames allowed, so the stream carries
    // picture order counts.
    const std::string intra =
        fixtures::make("deep_intra.h264",
                       "-f lavfi -i testsrc2=s=160x120:r=25:d=4 -c:v libx264 -preset veryfast -crf 23 "
                       "-force_key_frames 'expr:1' -x264-params open-gop=1:bframes=2:slices=1:threads=1 "
                       "-pix_fmt yuv420p");
    std::ifstream in(intra, std::ios::binary);
    const Bytes original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const Bytes reordered = reorder(original, kCount);
    const std::string rewritten = fixtures::tempDir() + "/deep_reordered.h264";
    std::ofstream(rewritten, std::ios::binary)
        .write(reinterpret_cast<const char*>(reordered.data()), static_cast<std::streamsize>(reordered.size()));
    // Times to match: shown as rewritten, decoded three pictures ahead.
    const std::string shown = "if(eq(N\\,0)+gt(N\\," + std::to_string((kCount - 1) / 6 * 6) +
                              ")\\,N\\,"
                              "1+6*floor((N-1)/6)+if(lt(mod(N-1\\,6)\\,3)\\,mod(N-1\\,6)+3\\,mod(N-1\\,6)-3))";
    return fixtures::make("deep_reorder.mp4",
                          "-framerate 25 -i " + shellQuote(rewritten) +
                              " -f lavfi -i sine=f=440:r=48000:d=4 -map 0:v -map 1:a -c:v copy -bsf:v "
                              "\"setts=pts=(" +
                              shown + ")/(25*TB):dts=(N-3)/(25*TB)\" -c:a aac -shortest");
}

}  // namespace deep

// The movie's timing must leave room for the deepest reorder of a copied
// clip, not only the encoder's: the first clip's pictures wait three others
// in the decoder (x264's wait at most two), and are still copied, each at
// its time, bit for bit.
TEST(SmartSave, ClipReorderedDeeperThanTheEncoderIsCopiedInItsOrder) {
    const std::string a = deep::clip(), b = h264Clip({25, 0}, true);
    // The fixture itself: it decodes cleanly, in showing order, and its
    // decoder holds three pictures.
    ASSERT_EQ(decodeErrors(a), "");
    const std::vector<Picture> pa = pictures(a);
    ASSERT_EQ(pa.size(), 100u);
    for (size_t i = 1; i < pa.size(); ++i) ASSERT_GT(pa[i].pts, pa[i - 1].pts) << "picture " << i;
    ASSERT_EQ(
        lines("ffprobe -v error -select_streams v -show_entries stream=has_b_frames -of csv=p=0 " + shellQuote(a)),
        std::vector<std::string>{"3"});
    const std::vector<int> order = decodeOrder(a);
    ASSERT_EQ(order.size(), 100u);
    EXPECT_EQ(order[1], 4) << "picture 1 is decoded fifth";

    const engine::Timeline t = joined(a, b);
    const std::vector<std::string> choices = engine::smartSaveChoices(t, "x.mp4");
    ASSERT_EQ(choices.size(), 2u);
    ASSERT_EQ(choices[0].rfind("copied", 0), 0u) << choices[0];
    const std::string out = saved(t, "deep_reorder_first.mp4");
    EXPECT_EQ(decodeErrors(out), "");
    const std::vector<Picture> got = pictures(out);
    ASSERT_EQ(got.size(), 200u);
    const long long den = timeBaseDenominator(out);
    ASSERT_GT(den, 0);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(static_cast<double>(got[i].pts - got[0].pts) / den, i / 25.0, 0.5 / 25) << "picture " << i;
    const int firstEnd = copyEnd(order, 0, 75);
    ASSERT_GT(firstEnd, 50);
    for (int i = 0; i < firstEnd; ++i) ASSERT_EQ(got[i].hash, pa[i].hash) << "picture " << i;
    EXPECT_GE(packetsFoundIn(out, a, b), firstEnd);
}

}  // namespace
