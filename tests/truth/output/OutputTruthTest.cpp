// Saved movies read back with the ffmpeg program and ffprobe: the settings
// the encoders really used (quantiser per macroblock, the x264 options the
// stream carries, audio bits per second), the container's own header bytes,
// and where a flash and a beep drawn at the same instant come out.
#include "EngineTestSupport.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

namespace {

using fixtures::shellQuote;

struct Container {
    const char* ext;
    const char* formatName;  // ffprobe's format_name
    const char* video;       // ffprobe's codec_name
    // The quantiser the decoder reports for every macroblock, 0 for H.264.
    // The MPEG-2 decoder reports the quantiser scale doubled: the ffmpeg
    // program's own `-q:v 3` MPEG-2 shows 6 there too.
    int reportedQuantiser;
    const char* audio;
    int audioKbps;
};

const Container kContainers[] = {
    {"avi", "avi", "mpeg4", 3, "mp3", 192},
    {"mpg", "mpeg", "mpeg2video", 6, "mp2", 192},
    {"wmv", "asf", "wmv2", 3, "wmav2", 192},
    {"mov", "mov,mp4,m4a,3gp,3g2,mj2", "h264", 0, "aac", 160},
    {"mp4", "mov,mp4,m4a,3gp,3g2,mj2", "h264", 0, "aac", 160},
    {"mkv", "matroska,webm", "h264", 0, "aac", 160},
};

void PrintTo(const Container& c, std::ostream* out) { *out << c.ext; }

std::string nameOf(const testing::TestParamInfo<Container>& info) { return info.param.ext; }

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How many macroblocks the decoder reports at each quantiser (`-debug qp`,
// one decoding thread so that its table rows are not interleaved).
std::map<int, int> reportedQuantisers(const std::string& path) {
    std::string log;
    fixtures::run("ffmpeg -nostdin -threads 1 -debug qp -i " + shellQuote(path) + " -an -f null - 2>&1", &log);
    static const std::regex row(R"(^\[[a-z0-9_]+ @ 0x[0-9a-f]+\]((?: +[0-9]+)+)$)");
    std::map<int, int> counts;
    std::istringstream lines(log);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_match(line, m, row)) continue;
        std::istringstream values(m[1].str());
        for (int q; values >> q;) ++counts[q];
    }
    return counts;
}

// The x264 options string the stream carries in its SEI, without the thread
// counts (they follow the machine).
std::set<std::string> x264Options(const std::string& path) {
    const std::string bytes = slurp(path);
    size_t at = bytes.find("x264 - core");
    if (at == std::string::npos) return {};
    at = bytes.find("options: ", at);
    if (at == std::string::npos) return {};
    const size_t end = bytes.find('\0', at);
    std::istringstream words(bytes.substr(at + 9, end - at - 9));
    std::set<std::string> options;
    for (std::string w; words >> w;)
        if (w.rfind("threads=", 0) != 0 && w.rfind("lookahead_threads=", 0) != 0) options.insert(w);
    return options;
}

// Audio bits per second over the first audio stream's packets.
double audioKbps(const std::string& path) {
    std::string csv;
    fixtures::run("ffprobe -v error -select_streams a:0 -show_entries packet=size,pts_time,duration_time -of csv=p=0 " +
                      shellQuote(path),
                  &csv);
    double bytes = 0, first = -1, last = 0;
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);) {
        double pts = 0, duration = 0, size = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &pts, &duration, &size) != 3) continue;
        if (first < 0) first = pts;
        last = pts + duration;
        bytes += size;
    }
    return last > first ? bytes * 8 / (last - first) / 1000 : 0;
}

std::string outputPath(const std::string& stem, const char* ext) {
    return fixtures::tempDir() + "/" + stem + "." + ext;
}

class SavedContainer : public testing::TestWithParam<Container> {};

TEST_P(SavedContainer, CarriesTheDefaultQualitySettings) {
    const Container& c = GetParam();
    // Noise, so that the audio encoders have to spend their whole rate.
    const std::string clip =
        fixtures::make("noisy.mp4",
                       "-f lavfi -i testsrc2=s=160x120:r=25:d=2 -f lavfi -i anoisesrc=c=pink:a=0.3:r=48000:d=2 "
                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 -shortest");
    const std::string out = outputPath("settings", c.ext);
    engine::Timeline timeline = enginetest::twoClips(clip, clip, 2.0, 160, 120, 25);
    // The encoder's own settings are judged: nothing may be copied from the clip.
    timeline.output.copyUnchanged = false;
    auto outcome = enginetest::saveAndWait(timeline, out);
    ASSERT_TRUE(outcome.started) << outcome.error;
    ASSERT_EQ(outcome.error, "");

    auto facts = fixtures::probe(out);
    EXPECT_EQ(facts["format.format_name"], c.formatName);
    EXPECT_EQ(enginetest::streamField(facts, "video", "codec_name"), c.video);
    EXPECT_EQ(enginetest::streamField(facts, "audio", "codec_name"), c.audio);
    EXPECT_EQ(enginetest::streamField(facts, "audio", "sample_rate"), "48000");
    EXPECT_EQ(enginetest::streamField(facts, "audio", "channels"), "2");

    if (c.reportedQuantiser > 0) {
        const std::map<int, int> q = reportedQuantisers(out);
        ASSERT_FALSE(q.empty()) << "no quantiser table from the decoder";
        EXPECT_EQ(q.size(), 1u) << "every macroblock at one quantiser";
        EXPECT_EQ(q.begin()->first, c.reportedQuantiser);
    } else {
        // The ffmpeg program's own `-preset veryfast -crf 23` is the oracle.
        const std::string reference =
            fixtures::make("x264-reference.mkv",
                           "-i " + shellQuote(clip) + " -an -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p");
        const std::set<std::string> ours = x264Options(out);
        ASSERT_FALSE(ours.empty()) << "no x264 options in the stream";
        EXPECT_EQ(ours, x264Options(reference));
        EXPECT_TRUE(ours.count("crf=23.0"));
    }

    EXPECT_NEAR(audioKbps(out), c.audioKbps, c.audioKbps * 0.05);

    if (std::string(c.ext) == "mpg") {
        // An MPEG-2 program stream: the pack header's first byte after the
        // start code begins with the bits 01 (MPEG-1 system packs: 0010).
        const std::string head = slurp(out).substr(0, 5);
        ASSERT_EQ(head.size(), 5u);
        EXPECT_EQ(head.substr(0, 4), std::string("\0\0\1\xBA", 4));
        EXPECT_EQ(static_cast<unsigned char>(head[4]) & 0xC0, 0x40) << std::hex << (head[4] & 0xFF);
        // Nothing is reordered, so a picture is decoded when it is shown: a
        // pack times only the first picture starting in it, and players time
        // the rest by their decode times.
        std::string times;
        fixtures::run(
            "ffprobe -v error -select_streams v:0 -show_entries packet=pts,dts -of csv=p=0 " + shellQuote(out), &times);
        std::istringstream lines(times);
        int timed = 0;
        for (std::string line; std::getline(lines, line);) {
            const auto comma = line.find(',');
            if (comma == std::string::npos || line.compare(0, comma, "N/A") == 0) continue;
            EXPECT_EQ(line.substr(0, comma), line.substr(comma + 1)) << "pts,dts of a picture";
            ++timed;
        }
        EXPECT_GT(timed, 0) << times;
    }
}

// Where the first all-white picture and the first loud sample are, in
// seconds on the file's own time line (the times its frames carry, as a
// player reads them), found by the ffmpeg program and ffprobe.
struct FlashAndBeep {
    double flash = -1, beep = -1;
};

FlashAndBeep findFlashAndBeep(const std::string& path) {
    FlashAndBeep found;
    std::string pictures;
    fixtures::run("ffprobe -v error -f lavfi " + shellQuote("movie=" + path + ",signalstats") +
                      " -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YAVG -of csv=p=0",
                  &pictures);
    std::istringstream lines(pictures);
    for (std::string line; std::getline(lines, line) && found.flash < 0;) {
        double time = 0, brightness = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &time, &brightness) == 2 && brightness > 128) found.flash = time;
    }

    // The decoded samples, and the time and length of each decoded frame.
    const std::vector<float> samples = enginetest::decodeSound(path, 48000);
    std::string frames;
    fixtures::run(
        "ffprobe -v error -select_streams a:0 -show_frames -show_entries "
        "frame=best_effort_timestamp_time,nb_samples -of csv=p=0 " +
            shellQuote(path),
        &frames);
    size_t loud = 0;
    while (loud < samples.size() && std::fabs(samples[loud]) < 0.25f) ++loud;
    std::istringstream frameLines(frames);
    size_t first = 0;
    for (std::string line; std::getline(frameLines, line);) {
        double time = 0;
        int count = 0;
        if (std::sscanf(line.c_str(), "%lf,%d", &time, &count) != 2) continue;
        if (loud < first + count) {
            found.beep = time + static_cast<double>(loud - first) / 48000;
            break;
        }
        first += count;
    }
    return found;
}

TEST_P(SavedContainer, FlashAndBeepStayTogether) {
    const Container& c = GetParam();
    // Black pictures and silence with one white picture and a loud 1 kHz
    // tone both starting at 1 s; PCM sound, which has no codec delay.
    const std::string clip = fixtures::make(
        "flashbeep.mkv",
        "-f lavfi -i \"color=black:s=160x120:r=25:d=2,drawbox=w=160:h=120:color=white:t=fill:enable='eq(n,25)'\" "
        "-f lavfi -i \"aevalsrc='if(between(t,1,1.2),0.5*sin(2*PI*1000*t),0)':s=48000:d=2\" "
        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le");
    const FlashAndBeep source = findFlashAndBeep(clip);
    ASSERT_NEAR(source.flash, 1.0, 1e-6) << "the fixture or the oracle is off";
    ASSERT_NEAR(source.beep, 1.0, 0.0005) << "the fixture or the oracle is off";

    const std::string out = outputPath("sync", c.ext);
    auto outcome = enginetest::saveAndWait(enginetest::twoClips(clip, clip, 2.0, 160, 120, 25), out);
    ASSERT_TRUE(outcome.started) << outcome.error;
    ASSERT_EQ(outcome.error, "");
    const FlashAndBeep saved = findFlashAndBeep(out);
    ASSERT_GE(saved.flash, 0) << "no flash found";
    ASSERT_GE(saved.beep, 0) << "no beep found";
    EXPECT_NEAR(saved.beep - saved.flash, 0.0, 0.005) << "flash at " << saved.flash << " s, beep at " << saved.beep;
}

// The decoded pictures' hashes, one line each, as the ffmpeg program reads them.
std::string pictureHashes(const std::string& path) {
    std::string out;
    fixtures::run("ffmpeg -nostdin -v error -i " + shellQuote(path) +
                      " -an -f framemd5 - | grep -v '^#' | "
                      "awk -F, '{ print $NF }'",
                  &out);
    return out;
}

// One clip saved at its own size and rate decodes to the very pictures the
// ffmpeg program's encoder makes of it at `-q:v 3`: the same quantiser,
// the same picture types (the clip's own, an intra picture every 10, do not
// reach the encoder) and, for WMV8, whose groups of pictures are encoded
// two at a time, the same stream as one encoder's.
TEST(FixedQuantiserOutput, PicturesAreTheFfmpegProgramsOwn) {
    const std::string clip = fixtures::make(
        "gop10.mp4", "-f lavfi -i testsrc2=s=160x120:r=25:d=4 -c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p");
    const struct {
        const char* ext;
        const char* encoder;
    } cases[] = {{"avi", "mpeg4"}, {"mpg", "mpeg2video"}, {"wmv", "wmv2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        engine::Timeline timeline;
        timeline.output.width = 160;
        timeline.output.height = 120;
        timeline.output.frameRate = 25;
        timeline.output.copyUnchanged = false;
        ASSERT_TRUE(timeline.addVideoClip(clip, 0, 4, engine::ResizeMode::Stretch));
        const std::string out = outputPath("same-as-ffmpeg", c.ext);
        auto outcome = enginetest::saveAndWait(timeline, out);
        ASSERT_EQ(outcome.error, "");
        const std::string reference = fixtures::make(std::string("q3-reference-") + c.ext + ".mkv",
                                                     "-i " + shellQuote(clip) + " -an -c:v " + c.encoder + " -q:v 3");
        const std::string ours = pictureHashes(out), theirs = pictureHashes(reference);
        EXPECT_EQ(std::count(theirs.begin(), theirs.end(), '\n'), 100);
        EXPECT_EQ(ours, theirs);
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, SavedContainer, testing::ValuesIn(kContainers), nameOf);

}  // namespace
