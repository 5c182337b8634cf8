// Smart saves of generated H.264 clips, judged by the ffmpeg program: the
// movie decodes without a word, copied pictures are the sources' own
// (decoded bit-exact, packets byte-identical), encoded ones match an
// independent lossless render, and ineligible clips say why.
#include "EngineTestSupport.h"
#include "Fixtures.h"
#include "SecondDecoder.h"

#include "engine/SmartSave.h"
#include "engine/Transitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

using fixtures::shellQuote;

struct Source {
    int gop = 25;         // pictures between keyframes (25 fps)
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
        codec = "-c:v mpeg2video -q:v 3" + gop + (s.openGop ? "" : " -flags +cgop -sc_threshold 1000000000") +
                " -map 0:v";
        extension = ".mpg";
    } else if (s.codec == "mpeg4") {
        codec = "-c:v mpeg4 -q:v 3" + gop + " -c:a pcm_s16le";
        extension = ".avi";
    } else {
        codec = "-c:v libx264 -preset veryfast -crf 23 -keyint_min " + std::to_string(s.gop) + " -sc_threshold 0" +
                gop + (s.openGop ? " -x264-params open-gop=1" : "") + " -pix_fmt yuv420p -c:a aac";
        extension = ".mp4";
    }
    const std::string name = std::string(second ? "b" : "a") + "_" + s.codec + "_g" + std::to_string(s.gop) +
                             "_bf" + std::to_string(s.bFrames) + (s.openGop ? "_open" : "") +
                             (s.width != 160 ? "_" + s.size() : "") + suffix + extension;
    return fixtures::make(name, "-f lavfi -i testsrc2=s=" + s.size() + ":r=25:d=4" +
                                    (second ? ",hue=h=120" : "") + " -f lavfi -i sine=f=" + (second ? "660" : "440") +
                                    ":r=48000:d=4 " + codec + " -shortest");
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

std::string saved(const engine::Timeline& t, const std::string& name) {
    const std::string out = fixtures::tempDir() + "/" + name;
    const enginetest::SaveOutcome o = enginetest::saveAndWait(t, out);
    EXPECT_TRUE(o.started) << o.error;
    EXPECT_EQ(o.error, "");
    return out;
}

std::vector<std::string> lines(const std::string& command) {
    std::string out;
    fixtures::run(command, &out);
    std::vector<std::string> result;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') result.push_back(line);
    return result;
}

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
    fixtures::run("ffmpeg -nostdin -v error -i " + shellQuote(path) + " -map 0:v -frames:v 1 -f framemd5 - | grep '^#tb 0'",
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
                                         "frame=key_frame -of default=nw=1 " + shellQuote(path)))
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
                                         "frame=coded_picture_number -of default=nw=1 " + shellQuote(path)))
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
    // OpenH264 shows a later picture in place of the first clip's last
    // copied one when B-frames still wait to be shown at the stretch's IDR
    // (an SPS of its own); there only the count and times are compared.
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
        {fixtures::make("b_320.mp4", "-f lavfi -i testsrc2=s=320x240:r=25:d=4 -c:v libx264 -g 25 -pix_fmt yuv420p"), "mp4", "size 320x240"},
        {fixtures::make("b_30fps.mp4", "-f lavfi -i testsrc2=s=160x120:r=30:d=4 -c:v libx264 -g 30 -pix_fmt yuv420p"), "mp4", "frame rate 30"},
        {fixtures::make("b_mpeg4.mp4", "-f lavfi -i testsrc2=s=160x120:r=25:d=4 -c:v mpeg4 -g 25"), "mp4", "codec mpeg4"},
        {fixtures::make("b_444.mp4", "-f lavfi -i testsrc2=s=160x120:r=25:d=4 -c:v libx264 -g 25 -pix_fmt yuv444p"), "mp4", "pixel format yuv444p"},
        {fixtures::make("b_rotated.mp4", "-i " + shellQuote(h264Clip({25, 0}, true)) + " -c copy -metadata:s:v rotate=90"), "mp4", "rotated by"},
        {h264Clip({25, 3, true}, true), "mp4", "open"},
        {h264Clip({25, 0}, true), "avi", "codec h264 is not the output's mpeg4"},
        {h264Clip({25, 0}, true), "wmv", "MPEG-4 Part 2 into .avi only"},
    };
    for (const Ineligible& c : cases) {
        const std::vector<std::string> choices = engine::smartSaveChoices(joined(a, c.second), std::string("x.") + c.extension);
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
    const std::string b = fixtures::make(
        "b_320_sound.mp4", "-f lavfi -i testsrc2=s=320x240:r=25:d=4 -f lavfi -i sine=f=660:r=48000:d=4 "
                           "-c:v libx264 -g 25 -pix_fmt yuv420p -c:a aac -shortest");
    expectFirstCopiedSecondEncoded(a, b, "mixed.mp4");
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
        {mpeg2, fixtures::make("m2_320.mpg", clip + "-vf scale=320:240 -c:v mpeg2video -q:v 3 -g 25"), "mpg", "size 320x240"},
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
    const engine::Timeline timeline = joined(a, b, true, soundFor({25, 0, false, "mpeg2"}, a, false),
                                             soundFor({25, 0, false, "mpeg2"}, b, true));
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
                                        std::to_string(offset) + "\\,120)-60\\,16\\,235)':cb='cb(X\\,Y)':cr='cr(X\\,Y)' -f lavfi "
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
