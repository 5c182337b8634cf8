/*
 * Decodes a movie with the ffmpeg program and with a second, independent decoder, and reduces each
 * run to a Decoded: one MD5 per picture, picture times relative to the first, and the decoder's
 * complaint text. The second decoder depends on the codec: OpenH264 through GStreamer, libmpeg2's
 * mpeg2dec, or libde265's dec265. Each helper runs outside programs through fixtures::run, writing
 * its intermediate files to numbered scratch names, then parses what they wrote. expectPlaysInBoth
 * ties the two routes together: it checks complaints, the picture count, times within half a 25
 * fps frame, and optionally the pictures that match a source's own.
 */
#include "SecondDecoder.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/md5.h>
}

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace seconddecoder {

namespace {

using fixtures::shellQuote;

// Gives 32 lowercase hex digits, the form of the hashes byFfmpeg reads from framemd5, so the two
// routes' hashes compare as strings; each snprintf writes two digits plus its terminator, hence
// the size of 3.
std::string md5(const unsigned char* data, size_t size) {
    unsigned char sum[16];
    av_md5_sum(sum, data, static_cast<int>(size));
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    return std::string(hex, 32);
}

// A file that is missing reads as empty, so a decoder that wrote nothing yields no pictures and no
// complaints rather than failing here.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The counter only grows, so every scratch file in a process gets its own name, e.g. second_1.yuv,
// then second_2.log.
int scratchNumber = 0;  // the tests run one at a time in a process

std::string scratch(const std::string& extension) {
    return fixtures::tempDir() + "/second_" + std::to_string(++scratchNumber) + extension;
}

// OpenH264 through GStreamer: each decoded picture goes to a file, its time
// to the log of an identity element in front of the file.
Decoded openH264(const std::string& path, int width, int height) {
    Decoded d;
    // Any path not ending in .mkv is treated as MP4 or QuickTime.
    const std::string demuxer = endsWith(path, ".mkv") ? "matroskademux" : "qtdemux";
    const std::string raw = scratch(".yuv"), log = scratch(".log");
    // GStreamer waits for ever on some streams it cannot parse (3-byte NAL lengths).
    fixtures::run(
        "GST_DEBUG=openh264dec:2,h264parse:2 GST_DEBUG_NO_COLOR=1 timeout 120 gst-launch-1.0 -v filesrc location=" +
        shellQuote(path) + " ! " + demuxer +
        " ! h264parse ! openh264dec ! video/x-raw,format=I420 ! identity silent=false ! filesink location=" +
        shellQuote(raw) + " > " + shellQuote(log) + " 2>&1");
    std::istringstream lines(fileText(log));
    std::string line;
    double first = -1.0;
    // Lines holding WARN or ERROR become complaints, cut to 200 characters; times come only from
    // lines where "pts: " follows "chain".
    while (std::getline(lines, line)) {
        if (line.find("WARN") != std::string::npos || line.find("ERROR") != std::string::npos)
            d.complaints += line.substr(0, 200) + "\n";
        const auto chain = line.find("chain");
        // The search starts at "chain", so a "pts: " earlier in the line is not taken.
        const auto at = line.find("pts: ", chain == std::string::npos ? 0 : chain);
        if (chain == std::string::npos || at == std::string::npos) continue;
        int h = 0, m = 0;
        double s = 0.0;
        if (std::sscanf(line.c_str() + at + 5, "%d:%d:%lf", &h, &m, &s) != 3) continue;
        // An h:m:s stamp such as 0:00:01.040000000 gives 1.04 s; each time is stored relative to
        // the first one seen.
        const double t = h * 3600.0 + m * 60.0 + s;
        if (first < 0) first = t;
        d.times.push_back(t - first);
    }
    const std::string pictures = fileText(raw);
    // An I420 picture is a full luma plane plus two quarter-size chroma planes: at 192x144 that is
    // 27648 + 13824 = 41472 bytes; a trailing partial picture is never hashed.
    const size_t size = static_cast<size_t>(width) * height * 3 / 2;
    for (size_t at = 0; at + size <= pictures.size(); at += size)
        d.pictures.push_back(md5(reinterpret_cast<const unsigned char*>(pictures.data() + at), size));
    return d;
}

// libmpeg2's mpeg2dec on the video elementary stream (its own program stream
// reader leaves the last pictures out without a sequence end code): PGM
// pictures of the coded size, the chroma rows below the luma, each a Cb half
// beside a Cr half.
Decoded libmpeg2(const std::string& path, int width, int height) {
    Decoded d;
    const std::string video = scratch(".m2v"), pgm = scratch(".pgm"), log = scratch(".log");
    // The appended bytes are written only if the copy succeeded, because of the &&.
    fixtures::run("ffmpeg -nostdin -v error -y -i " + shellQuote(path) + " -map 0:v -c copy -f mpeg2video " +
                  shellQuote(video) + " && printf '\\000\\000\\001\\267' >> " + shellQuote(video));
    fixtures::run("mpeg2dec -o pgmpipe " + shellQuote(video) + " > " + shellQuote(pgm) + " 2> " + shellQuote(log));
    const std::string all = fileText(pgm);
    size_t at = 0;
    while (at < all.size()) {
        int codedWidth = 0, rows = 0, consumed = 0;
        // %n records where the header ends, and the +1 skips the single whitespace byte after 255;
        // rows includes the chroma rows, so 216 rows give 144 luma rows.
        if (std::sscanf(all.c_str() + at, "P5 %d %d 255%n", &codedWidth, &rows, &consumed) != 2) break;
        const size_t body = at + consumed + 1;
        const int lumaRows = rows * 2 / 3;
        if (body + static_cast<size_t>(codedWidth) * rows > all.size() || codedWidth < width || lumaRows < height) {
            d.complaints += "a PGM picture of mpeg2dec is cut short or too small\n";
            break;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(all.data() + body);
        std::string planes;
        // Crops from the coded width to the picture width, then takes the Cb half from column 0
        // and the Cr half from codedWidth / 2, giving planar Y, Cb, Cr like the other decoders'
        // output.
        for (int r = 0; r < height; ++r) planes.append(reinterpret_cast<const char*>(b + r * codedWidth), width);
        for (int half = 0; half < 2; ++half)
            for (int r = 0; r < height / 2; ++r)
                planes.append(reinterpret_cast<const char*>(b + (lumaRows + r) * codedWidth + half * codedWidth / 2),
                              width / 2);
        d.pictures.push_back(md5(reinterpret_cast<const unsigned char*>(planes.data()), planes.size()));
        at = body + static_cast<size_t>(codedWidth) * rows;
    }
    std::istringstream lines(fileText(log));
    std::string line;
    // Every nonempty log line that is not the statistics line or the version banner counts as a
    // complaint.
    while (std::getline(lines, line))
        if (line.find("frames decoded") == std::string::npos && line.find("libmpeg2-") == std::string::npos &&
            !line.empty())
            d.complaints += line.substr(0, 200) + "\n";
    return d;
}

}  // namespace

Decoded byFfmpeg(const std::string& path, const std::string& pixelFormat) {
    Decoded d;
    std::string out;
    // The complaint file has a fixed name, so each call overwrites the previous one's before
    // reading it.
    fixtures::run("ffmpeg -nostdin -v error -i " + shellQuote(path) + " -map 0:v -pix_fmt " + pixelFormat +
                      " -f framemd5 - 2>" + shellQuote(fixtures::tempDir() + "/ffmpeg_complaints.txt"),
                  &out);
    d.complaints = fileText(fixtures::tempDir() + "/ffmpeg_complaints.txt");
    std::istringstream lines(out);
    std::string line;
    double timeBase = 0.0, first = 0.0;
    while (std::getline(lines, line)) {
        int num = 0, den = 0;
        // The time base comes from a header line that precedes the picture lines; without it,
        // every time stays 0.
        if (std::sscanf(line.c_str(), "#tb 0: %d/%d", &num, &den) == 2 && den > 0)
            timeBase = static_cast<double>(num) / den;
        if (line.empty() || line[0] == '#') continue;
        long long pts = 0;
        char hash[33] = {};
        // The third field is read as the time stamp and the sixth as the hash, e.g. time base 1/25
        // and stamp 2 give 0.08 s before subtracting the first.
        if (std::sscanf(line.c_str(), "%*d, %*d, %lld, %*d, %*d, %32s", &pts, hash) != 2) continue;
        if (d.times.empty()) first = pts * timeBase;
        d.times.push_back(pts * timeBase - first);
        d.pictures.push_back(hash);
    }
    return d;
}

Decoded byDec265(const std::string& path, int width, int height, int bitDepth) {
    Decoded d;
    const std::string stream = scratch(".hevc"), raw = scratch(".yuv"), log = scratch(".log");
    fixtures::run("ffmpeg -nostdin -v error -y -i " + shellQuote(path) +
                  " -map 0:v -c copy -bsf:v hevc_mp4toannexb -f hevc " + shellQuote(stream));
    // The bitstream filter repeats the parameter sets before every IRAP;
    // dec265 starts a new sequence at each, so each goes in once.
    const std::string all = fileText(stream);
    std::vector<size_t> starts;
    // Only three-byte start codes are searched for; the extra leading zero of a four-byte code is
    // trimmed below as a trailing zero of the unit before it.
    for (size_t i = 0; i + 3 <= all.size(); ++i)
        if (all[i] == 0 && all[i + 1] == 0 && all[i + 2] == 1) starts.push_back(i);
    std::string kept;
    std::set<std::string> sets;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : all.size();
        if (k + 1 < starts.size())
            while (end > starts[k] + 3 && all[end - 1] == 0) --end;
        const std::string unit = all.substr(starts[k] + 3, end - starts[k] - 3);
        // The HEVC unit type is bits 1 to 6 of the first header byte; types 32 to 34 are the
        // video, sequence and picture parameter sets, and only the first copy of each
        // byte-identical set is kept, while a set that differs still goes in.
        const int type = unit.empty() ? -1 : (static_cast<unsigned char>(unit[0]) >> 1) & 0x3F;
        if (type >= 32 && type <= 34 && !sets.insert(unit).second) continue;
        kept += std::string("\0\0\0\1", 4) + unit;
    }
    {
        // The scope closes the file so that dec265 reads it complete.
        std::ofstream out(stream, std::ios::binary | std::ios::trunc);
        out << kept;
    }
    fixtures::run("libde265-dec265 -q -o " + shellQuote(raw) + " " + shellQuote(stream) + " > " + shellQuote(log) +
                  " 2>&1");
    std::istringstream lines(fileText(log));
    std::string line;
    while (std::getline(lines, line))
        if (line.find("WARNING") != std::string::npos || line.find("ERROR") != std::string::npos)
            d.complaints += line.substr(0, 200) + "\n";
    const std::string pictures = fileText(raw);
    // Output deeper than 8 bits takes two bytes per sample, doubling the picture size.
    const size_t size = static_cast<size_t>(width) * height * 3 / 2 * (bitDepth > 8 ? 2 : 1);
    for (size_t at = 0; at + size <= pictures.size(); at += size)
        d.pictures.push_back(md5(reinterpret_cast<const unsigned char*>(pictures.data() + at), size));
    return d;
}

bool hasSecondDecoder(const std::string& path) {
    std::string codec;
    fixtures::run(
        "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 " + shellQuote(path), &codec);
    // Only H.264 and MPEG-2 video have a second decoder here; a prefix match is used because the
    // probe output ends in a newline.
    return codec.rfind("h264", 0) == 0 || codec.rfind("mpeg2video", 0) == 0;
}

Decoded independently(const std::string& path, int width, int height) {
    std::string codec;
    fixtures::run(
        "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 " + shellQuote(path), &codec);
    // Every codec other than MPEG-2 video goes to OpenH264.
    if (codec.rfind("mpeg2video", 0) == 0) return libmpeg2(path, width, height);
    return openH264(path, width, height);
}

void expectPlaysInBoth(const std::string& movie, size_t pictures, int width, int height,
                       const std::vector<std::string>& sources, bool comparePictures) {
    SCOPED_TRACE(movie);
    const Decoded ffmpeg = byFfmpeg(movie);
    const Decoded other = independently(movie, width, height);
    EXPECT_EQ(ffmpeg.complaints, "");
    EXPECT_EQ(other.complaints, "");
    EXPECT_EQ(ffmpeg.pictures.size(), pictures);
    ASSERT_EQ(other.pictures.size(), pictures);
    // Times are compared only when the second decoder reports them, which mpeg2dec never does.
    if (!other.times.empty()) {
        ASSERT_EQ(other.times.size(), ffmpeg.times.size());
        for (size_t i = 0; i < other.times.size(); ++i)
            ASSERT_NEAR(other.times[i], ffmpeg.times[i], 0.5 / 25) << "picture " << i;
    }
    if (!comparePictures) return;
    // A source picture both decoders decode alike, by its hash.
    std::set<std::string> agreed;
    // A hash goes in only where both decoders gave it at the same position of a source.
    for (const std::string& source : sources) {
        const Decoded mine = byFfmpeg(source), theirs = independently(source, width, height);
        for (size_t i = 0; i < mine.pictures.size() && i < theirs.pictures.size(); ++i)
            if (mine.pictures[i] == theirs.pictures[i]) agreed.insert(mine.pictures[i]);
    }
    for (size_t i = 0; i < pictures && i < ffmpeg.pictures.size(); ++i) {
        // Pictures that are not an agreed source picture, such as re-encoded ones, may differ
        // between decoders and are skipped.
        if (agreed.count(ffmpeg.pictures[i]) == 0) continue;
        ASSERT_EQ(other.pictures[i], ffmpeg.pictures[i]) << "picture " << i << ", a source's own";
    }
}

}  // namespace seconddecoder
