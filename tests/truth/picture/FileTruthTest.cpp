// What a file is, judged from how it was made: EXIF orientation of photos,
// still or movie and its real length, and files that are not media at all.
#include "PictureTruth.h"

#include "engine/EngineError.h"
#include "engine/Probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace picturetruth;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// ---- EXIF orientation ----

// A 160 x 96 photo in four quadrants: red, green / blue, white.
std::string quadrantPhoto() {
    return makeFile("quadrants.jpg",
                    "-f lavfi -i \"color=c=red:s=160x96,drawbox=x=80:y=0:w=80:h=48:color=green:t=fill,"
                    "drawbox=x=0:y=48:w=80:h=48:color=blue:t=fill,drawbox=x=80:y=48:w=80:h=48:color=white:t=fill\" "
                    "-frames:v 1 -q:v 2 -f image2");
}

// The photo with an EXIF block giving `orientation`, written by hand after
// the JPEG start marker: "Exif\0\0", a big-endian TIFF header, one IFD entry.
std::string photoWithOrientation(int orientation) {
    const std::string path = fixtures::tempDir() + "/exif_" + std::to_string(orientation) + ".jpg";
    const std::string jpeg = readAll(quadrantPhoto());
    const unsigned char tiff[] = {'M',  'M',
                                  0,    42,
                                  0,    0,
                                  0,    8,  // header, IFD at 8
                                  0,    1,  // one entry
                                  0x01, 0x12,
                                  0,    3,
                                  0,    0,
                                  0,    1,  // Orientation, SHORT, 1
                                  0,    static_cast<unsigned char>(orientation),
                                  0,    0,  // value
                                  0,    0,
                                  0,    0};  // no next IFD
    std::string app1 = std::string("Exif\0\0", 6) + std::string(reinterpret_cast<const char*>(tiff), sizeof tiff);
    const size_t length = app1.size() + 2;
    const std::string segment =
        std::string("\xff\xe1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) + app1;
    writeAll(path, jpeg.substr(0, 2) + segment + jpeg.substr(2));
    return path;
}

enum Side { Top, Bottom, Left, Right };
Side opposite(Side s) { return s == Top ? Bottom : s == Bottom ? Top : s == Left ? Right : Left; }

// The TIFF definition of each orientation: on which side of the shown
// picture the stored first row lies, and on which the stored first column.
struct ExifCase {
    int orientation;
    Side row0, col0;
};

class ExifTruth : public ::testing::TestWithParam<ExifCase> {};

TEST_P(ExifTruth, PhotoShowsUprightAtItsShownSize) {
    const ExifCase& c = GetParam();
    const std::string photo = photoWithOrientation(c.orientation);
    const bool turned = c.row0 == Left || c.row0 == Right;
    const int shownW = turned ? 96 : 160, shownH = turned ? 160 : 96;

    const engine::MediaInfo info = engine::probeMedia(photo);
    EXPECT_TRUE(info.isStill);
    EXPECT_EQ(info.width, shownW);
    EXPECT_EQ(info.height, shownH);

    engine::Timeline t;
    t.output.width = shownW;
    t.output.height = shownH;
    t.output.frameRate = 25;
    ASSERT_TRUE(t.addVideoClip(photo, 0, 0.2, engine::ResizeMode::Stretch)) << t.lastRefusal();
    const std::string out = fixtures::tempDir() + "/exif_" + std::to_string(c.orientation) + ".avi";
    auto outcome = enginetest::saveAndWait(t, out);
    ASSERT_TRUE(outcome.error.empty()) << outcome.error;
    int w = 0, h = 0;
    const auto rgb = fixtures::frameRgb(out, 0.1, &w, &h);
    ASSERT_EQ(w, shownW);
    ASSERT_EQ(h, shownH);

    // Each stored corner: its colour, and whether it is on the first row / column.
    struct Corner {
        bool firstRow, firstCol;
        double r, g, b;
    } corners[] = {
        {true, true, 255, 0, 0}, {true, false, 0, 128, 0}, {false, true, 0, 0, 255}, {false, false, 255, 255, 255}};
    for (const Corner& k : corners) {
        const Side a = k.firstRow ? c.row0 : opposite(c.row0);
        const Side b = k.firstCol ? c.col0 : opposite(c.col0);
        const bool right = a == Right || b == Right, bottom = a == Bottom || b == Bottom;
        const auto mean =
            fixtures::meanColor(rgb, w, right ? w * 3 / 4 - 8 : w / 4 - 8, bottom ? h * 3 / 4 - 8 : h / 4 - 8, 16, 16);
        EXPECT_NEAR(mean.r, k.r, 40) << "stored corner " << k.firstRow << k.firstCol;
        EXPECT_NEAR(mean.g, k.g, 40) << "stored corner " << k.firstRow << k.firstCol;
        EXPECT_NEAR(mean.b, k.b, 40) << "stored corner " << k.firstRow << k.firstCol;
    }
}

INSTANTIATE_TEST_SUITE_P(Orientations, ExifTruth,
                         ::testing::Values(ExifCase{1, Top, Left}, ExifCase{2, Top, Right}, ExifCase{3, Bottom, Right},
                                           ExifCase{4, Bottom, Left}, ExifCase{5, Left, Top}, ExifCase{6, Right, Top},
                                           ExifCase{7, Right, Bottom}, ExifCase{8, Left, Bottom}),
                         [](const auto& info) { return "exif" + std::to_string(info.param.orientation); });

// ---- still or movie, and how long ----

// A Matroska movie (one second, or ten with sound: larger than the tail a
// length check reads first) whose header length is replaced.
std::string matroskaClaiming(const std::string& name, double milliseconds, bool large = false) {
    const std::string path = fixtures::tempDir() + "/" + name;
    std::string data = readAll(
        large ? makeFile("ten_seconds.mkv", numberedSource(10.0) + " -f lavfi -i sine=d=10 -c:v mjpeg -q:v 2 "
                                                                   "-c:a pcm_s16le -f matroska")
              : makeFile("one_second.mkv", numberedSource(1.0) + " -c:v libx264 -preset ultrafast -f matroska"));
    // Duration element: ID 0x4489, size 8, a big-endian double.
    const size_t at = data.find(std::string("\x44\x89\x88", 3));
    if (at == std::string::npos) throw std::runtime_error("no Duration element in " + name);
    uint64_t bits = 0;
    std::memcpy(&bits, &milliseconds, sizeof bits);
    for (int i = 0; i < 8; ++i) data[at + 3 + i] = static_cast<char>(bits >> (56 - 8 * i));
    writeAll(path, data);
    return path;
}

struct LengthCase {
    const char* name;
    bool still;
    double seconds;  // expected length (0 for a still)
    double tolerance;
};

// An MPEG-1 program stream whose packets carry no times at all: every
// PES header's PTS and DTS are overwritten with stuffing, which leaves each
// packet's length as it was.
std::string programStreamWithoutTimes() {
    const std::string path = fixtures::tempDir() + "/no_times.mpg";
    if (std::filesystem::exists(path)) return path;
    std::string data =
        readAll(makeFile("timed_ps.mpg", numberedSource(1.0, "", 30) + " -frames:v 24 -c:v mpeg1video -q:v 2 -f mpeg"));
    for (size_t at = data.find(std::string("\0\0\1", 3)); at != std::string::npos && at + 6 < data.size();
         at = data.find(std::string("\0\0\1", 3), at + 4)) {
        const auto id = static_cast<unsigned char>(data[at + 3]);
        if (id != 0xE0 && (id < 0xC0 || id > 0xDF)) continue;
        size_t field = at + 6;
        while (field < data.size() && static_cast<unsigned char>(data[field]) == 0xFF) ++field;
        if (field < data.size() && (data[field] & 0xC0) == 0x40) field += 2;  // buffer size
        if (field >= data.size()) break;
        const int flags = data[field] & 0xF0;
        const size_t size = flags == 0x20 ? 5 : flags == 0x30 ? 10 : 0;
        if (size == 0 || field + size > data.size()) continue;
        data.replace(field, size, std::string(size - 1, '\xFF') + '\x0F');
    }
    writeAll(path, data);
    return path;
}

std::string lengthFixture(const std::string& name) {
    if (name == "matroska_mjpeg_pcm")
        return makeFile("mjpeg_pcm.mkv", numberedSource(10.0, ",scale=640x480") +
                                             " -f lavfi -i sine=d=10 -c:v mjpeg -q:v 2 -c:a pcm_s16le -f matroska");
    if (name == "matroska_ffv1_pcm")
        return makeFile("ffv1_pcm.mkv", numberedSource(3.0, ",scale=640x480") +
                                            " -f lavfi -i sine=d=3 -c:v ffv1 -c:a pcm_s16le -f matroska");
    if (name == "matroska_h264_flac")
        return makeFile("h264_flac.mkv",
                        numberedSource(6.0, ",scale=640x480") +
                            " -f lavfi -i sine=d=6 -c:v libx264 -preset ultrafast -c:a flac -f matroska");
    if (name == "matroska_large_forged") return matroskaClaiming("large_forged.mkv", 1e12, true);
    if (name == "matroska_large_right") return matroskaClaiming("large_right.mkv", 10000.0, true);
    if (name == "mpeg_ps_without_times") return programStreamWithoutTimes();
    // Times made up by the demuxer from where it starts reading.
    if (name == "aiff_pcm") return makeFile("tone.aiff", "-f lavfi -i sine=r=44100:d=3.5 -c:a pcm_s16be -f aiff");
    if (name == "raw_mpeg1_stream")
        return makeFile("raw.m1v", numberedSource(4.0, ",scale=640x480") + " -c:v mpeg1video -q:v 2 -f mpeg1video");
    if (name == "mp3_with_cover")
        return makeFile("covered.mp3", "-f lavfi -i sine=d=3 -i " + fixtures::stillPng() +
                                           " -map 0 -map 1 -c:a libmp3lame -c:v png -disposition:v attached_pic "
                                           "-id3v2_version 3 -f mp3");
    if (name == "avi_mpeg4_pcm")  // its index counts the sound in blocks; the header says 4 s
        return makeFile("mpeg4_pcm.avi", numberedSource(4.0) +
                                             " -f lavfi -i sine=d=4.3 -c:v mpeg4 -q:v 2 "
                                             "-c:a pcm_s16le -f avi");
    if (name == "mpeg_ts_estimated")
        return makeFile("estimated.ts", numberedSource(5.0) +
                                            " -f lavfi -i sine=d=5 -c:v mpeg2video -q:v 2 "
                                            "-c:a mp2 -f mpegts");
    if (name == "mp4_edit_list")
        return makeFile("edit_list.mp4",
                        "-ss 2.5 -i " + makeFile("for_edit.mp4", numberedSource(8.0) + " -c:v libx264 -g 50 -f mp4") +
                            " -c copy -f mp4");
    if (name == "mpeg_ps_24_frames")
        return makeFile("ps24.mpg", numberedSource(1.0) + " -frames:v 24 -c:v mpeg2video -q:v 2 -f mpeg");
    if (name == "clip_of_3_ms")
        return makeFile("ms3.mp4", numberedSource(1.0) + " -frames:v 1 -r 1000/3 -c:v libx264 -f mp4");
    if (name == "wav_of_5_samples")
        return makeFile("five.wav", "-f lavfi -i sine=r=48000:d=0.01 -af atrim=end_sample=5 -c:a pcm_s16le -f wav");
    if (name == "one_frame_movie")
        return makeFile("one_frame.mp4", numberedSource(1.0) + " -frames:v 1 -c:v libx264 -f mp4");
    if (name == "matroska_nan_length") return matroskaClaiming("nan.mkv", std::nan(""));
    if (name == "matroska_forged_1e9_s") return matroskaClaiming("forged.mkv", 1e12);
    if (name == "jpeg") return fixtures::stillJpeg();
    return fixtures::stillPng();
}

class LengthTruth : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthTruth, StillOnlyForPicturesAndLengthFromTheContent) {
    const LengthCase& c = GetParam();
    const engine::MediaInfo info = engine::probeMedia(lengthFixture(c.name));
    EXPECT_EQ(info.isStill, c.still);
    EXPECT_NEAR(info.duration, c.seconds, c.tolerance);
    // Callers keep two decimals and read 0 as a still.
    if (!c.still) {
        EXPECT_GE(std::round(info.duration * 100) / 100, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LengthTruth,
    ::testing::Values(
        LengthCase{"mpeg_ps_24_frames", false, 0.96, 0.021}, LengthCase{"clip_of_3_ms", false, 0.01, 0.0071},
        LengthCase{"wav_of_5_samples", false, 0.01, 0.0099}, LengthCase{"one_frame_movie", false, 0.04, 0.001},
        LengthCase{"matroska_nan_length", false, 1.0, 0.05}, LengthCase{"matroska_forged_1e9_s", false, 1.0, 0.05},
        LengthCase{"matroska_mjpeg_pcm", false, 10.0, 0.04}, LengthCase{"matroska_ffv1_pcm", false, 3.0, 0.04},
        LengthCase{"matroska_h264_flac", false, 6.0, 0.04}, LengthCase{"matroska_large_forged", false, 10.0, 0.04},
        LengthCase{"matroska_large_right", false, 10.0, 0.04}, LengthCase{"mpeg_ps_without_times", false, 0.8, 0.001},
        LengthCase{"mpeg_ts_estimated", false, 5.0, 0.04}, LengthCase{"avi_mpeg4_pcm", false, 4.0, 0.04},
        LengthCase{"aiff_pcm", false, 3.5, 0.01}, LengthCase{"raw_mpeg1_stream", false, 4.0, 0.041},
        LengthCase{"mp3_with_cover", false, 3.0, 0.06}, LengthCase{"mp4_edit_list", false, 5.5, 0.04},
        LengthCase{"jpeg", true, 0.0, 0.0}, LengthCase{"png", true, 0.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The forged header cannot make a save run for its claimed length: the clip
// taken at the length the probe gives saves as the second it holds.
TEST(ForgedLength, SaveEndsWithTheContent) {
    const std::string forged = matroskaClaiming("forged.mkv", 1e12);
    const engine::MediaInfo info = engine::probeMedia(forged);
    ASSERT_LT(info.duration, 2.0);
    engine::Timeline t;
    t.output.width = 160;
    t.output.height = 120;
    t.output.frameRate = 25;
    ASSERT_TRUE(t.addVideoClip(forged, 0, info.duration, engine::ResizeMode::Stretch)) << t.lastRefusal();
    const std::string out = fixtures::tempDir() + "/forged.avi";
    auto outcome = enginetest::saveAndWait(t, out);
    ASSERT_TRUE(outcome.error.empty()) << outcome.error;
    EXPECT_EQ(lumaFrames(out, 160, 120).size(), 25u);
}

// A file whose pictures carry no times plays each of them once, one frame
// apart, first or second in the movie and trimmed.
TEST(UntimedPictures, EveryPictureShowsOnceInItsPlace) {
    const std::string untimed = programStreamWithoutTimes();
    const std::string other = makeFile("other30.mp4", numberedSource(1.0, ",negate", 30) + " -c:v libx264 -f mp4");
    struct Case {
        bool first;
        double from;
    };
    for (const Case& c : {Case{true, 0.0}, Case{false, 0.0}, Case{true, 0.3}}) {
        engine::Timeline t;
        t.output.width = 160;
        t.output.height = 120;
        t.output.frameRate = 30;
        const double length = 0.8 - c.from;
        if (!c.first) ASSERT_TRUE(t.addVideoClip(other, 0, 0.5, engine::ResizeMode::Stretch)) << t.lastRefusal();
        ASSERT_TRUE(t.addVideoClip(untimed, c.from, 0.8, engine::ResizeMode::Stretch)) << t.lastRefusal();
        const std::string out = fixtures::tempDir() + "/untimed.avi";
        ASSERT_EQ(enginetest::saveAndWait(t, out).error, "");
        const auto frames = lumaFrames(out, 160, 120);
        const size_t skip = c.first ? 0 : 15;
        ASSERT_EQ(frames.size(), skip + static_cast<size_t>(std::lround(length * 30)));
        const int firstNumber = static_cast<int>(std::lround(c.from * 30));
        for (size_t k = skip; k < frames.size(); ++k)
            EXPECT_EQ(frameNumber(frames[k]), firstNumber + static_cast<int>(k - skip))
                << "output frame " << k << (c.first ? " (first clip" : " (second clip") << ", from " << c.from << ")";
    }
}

// ---- not media ----

// Noise with a picture's name, and an MP4 whose picture's sample entry
// names no codec: the probe refuses both instead of answering 0 x 0.
TEST(NotMedia, ProbeRefusesWithTheFileName) {
    const std::string noise = fixtures::tempDir() + "/noise.jpg";
    std::string bytes(20000, '\0');
    uint32_t state = 12345;
    for (char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 24);
    }
    writeAll(noise, bytes);

    std::string movie = readAll(makeFile("for_broken.mp4", numberedSource(1.0) + " -c:v libx264 -f mp4"));
    const size_t entry = movie.find("avc1", movie.find("stsd"));
    ASSERT_NE(entry, std::string::npos);
    movie.replace(entry, 4, "zzzz");
    const std::string broken = fixtures::tempDir() + "/broken_moov.mp4";
    writeAll(broken, movie);

    for (const std::string& path : {noise, broken}) {
        try {
            const engine::MediaInfo info = engine::probeMedia(path);
            ADD_FAILURE() << path << " probed as " << info.width << " x " << info.height;
        } catch (const engine::EngineError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

}  // namespace
