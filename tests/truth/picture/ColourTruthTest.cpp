// Colours of a bar chart through each container and size class, judged
// against the chart's known values: the output is read back as YUV by the
// ffmpeg program and turned into RGB here with the matrix its tags name
// (untagged: the one its height implies, as players do).
#include "PictureTruth.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace picturetruth;

namespace {

// Eight 75% bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr int kBars = 8;
constexpr double kBarValue = 191.0;
bool barHasRed(int i) { return i < 2 || i == 4 || i == 5; }
bool barHasGreen(int i) { return i < 4; }
bool barHasBlue(int i) { return i % 2 == 0 && i < 7; }

// The chart drawn in RGB, then converted by the ffmpeg program to YUV in
// the matrix and range asked for, and tagged so.
std::string barChart(const std::string& name, int w, int h, const std::string& encode) {
    const std::string bar = "floor(X*8/W)";
    const std::string red = "191*(lt(" + bar + "\\,2)+between(" + bar + "\\,4\\,5))";
    const std::string green = "191*lt(" + bar + "\\,4)";
    const std::string blue = "191*lt(" + bar + "\\,7)*eq(mod(" + bar + "\\,2)\\,0)";
    return makeFile(name, "-f lavfi -i \"color=c=black:s=" + std::to_string(w) + "x" + std::to_string(h) +
                              ":r=25:d=0.2,format=gbrp,geq=r='" + red + "':g='" + green + "':b='" + blue + "'\" " +
                              encode);
}

struct Rgb {
    double r, g, b;
};

// Limited-range YUV to RGB with the matrix's luma weights.
Rgb toRgb(double y, double u, double v, bool bt709) {
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114;
    const double yy = (y - 16) / 219.0, pb = (u - 128) / 224.0, pr = (v - 128) / 224.0;
    const double r = yy + 2 * (1 - kr) * pr, b = yy + 2 * (1 - kb) * pb;
    const double g = (yy - kr * r - kb * b) / (1 - kr - kb);
    return Rgb{r * 255, g * 255, b * 255};
}

struct ColourCase {
    const char* name;
    const char* source;  // which fixture
    int outW, outH;
    const char* extension;
    const char* tag;  // color_space ffprobe must report, or "" where the codec has no place for it
};

std::string sourceFor(const std::string& which) {
    if (which == "hd709")  // an HD source, tagged BT.709
        return barChart("bars_hd709.mp4", 1280, 720,
                        "-vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p -colorspace bt709 "
                        "-color_primaries bt709 -color_trc bt709 -color_range tv -c:v libx264 -qp 0 -f mp4");
    if (which == "sd709")  // an SD source tagged BT.709, at the output's size: no pass-through
        return barChart("bars_sd709.mp4", 320, 180,
                        "-vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p -colorspace bt709 "
                        "-color_primaries bt709 -color_trc bt709 -color_range tv -c:v libx264 -qp 0 -f mp4");
    if (which == "sd601")  // an SD source without tags
        return barChart("bars_sd.mp4", 320, 240,
                        "-vf scale=out_color_matrix=bt601:out_range=tv,format=yuv420p -c:v libx264 -qp 0 -f mp4");
    if (which == "full_vp9")  // full range in a plain yuv420p picture, as VP9 decoders give it
        return barChart("bars_full_vp9.webm", 320, 240,
                        "-vf scale=out_color_matrix=bt601:out_range=pc,format=yuv420p -colorspace smpte170m "
                        "-color_range pc -c:v libvpx-vp9 -lossless 1 -f webm");
    // A full-range JPEG still, as cameras write them.
    return barChart("bars_full.jpg", 320, 240,
                    "-vf scale=out_color_matrix=bt601:out_range=pc,format=yuvj420p -frames:v 1 -q:v 1 -f image2");
}

class ColourTruth : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourTruth, BarsKeepTheirValues) {
    const ColourCase& c = GetParam();
    engine::Timeline t;
    t.output.width = c.outW;
    t.output.height = c.outH;
    t.output.frameRate = 25;
    ASSERT_TRUE(t.addVideoClip(sourceFor(c.source), 0, 0.2, engine::ResizeMode::Stretch)) << t.lastRefusal();
    const std::string out = fixtures::tempDir() + "/colour_" + c.name + "." + c.extension;
    auto outcome = enginetest::saveAndWait(t, out);
    ASSERT_TRUE(outcome.error.empty()) << outcome.error;

    std::string tags;
    fixtures::run("ffprobe -v error -select_streams v:0 -show_entries stream=color_space -of default=nw=1:nk=1 " +
                      fixtures::shellQuote(out),
                  &tags);
    while (!tags.empty() && (tags.back() == '\n' || tags.back() == '\r')) tags.pop_back();
    if (*c.tag) {
        EXPECT_EQ(tags, c.tag);
    }
    const bool bt709 = tags == "bt709" || ((tags.empty() || tags == "unknown") && c.outH >= 720);

    std::string raw;
    fixtures::run("ffmpeg -nostdin -v error -i " + fixtures::shellQuote(out) +
                      " -vf 'select=eq(n\\,2)' -frames:v 1 -f rawvideo -pix_fmt yuv444p -",
                  &raw);
    const size_t plane = static_cast<size_t>(c.outW) * c.outH;
    ASSERT_EQ(raw.size(), plane * 3);
    auto at = [&](int p, int x, int y) {
        return static_cast<unsigned char>(raw[p * plane + static_cast<size_t>(y) * c.outW + x]);
    };
    for (int bar = 0; bar < kBars; ++bar) {
        const int barW = c.outW / kBars;
        double sum[3] = {0, 0, 0};
        int count = 0;
        for (int y = c.outH / 4; y < c.outH * 3 / 4; ++y)
            for (int x = bar * barW + barW / 4; x < bar * barW + barW * 3 / 4; ++x, ++count)
                for (int p = 0; p < 3; ++p) sum[p] += at(p, x, y);
        const Rgb rgb = toRgb(sum[0] / count, sum[1] / count, sum[2] / count, bt709);
        constexpr double kTolerance = 8.0;
        EXPECT_NEAR(rgb.r, barHasRed(bar) ? kBarValue : 0.0, kTolerance) << "bar " << bar;
        EXPECT_NEAR(rgb.g, barHasGreen(bar) ? kBarValue : 0.0, kTolerance) << "bar " << bar;
        EXPECT_NEAR(rgb.b, barHasBlue(bar) ? kBarValue : 0.0, kTolerance) << "bar " << bar;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ColourTruth,
    ::testing::Values(ColourCase{"hd_to_sd_avi", "hd709", 320, 180, "avi", ""},
                      ColourCase{"hd_to_sd_mpg", "hd709", 320, 180, "mpg", "smpte170m"},
                      ColourCase{"hd_to_sd_wmv", "hd709", 320, 180, "wmv", ""},
                      ColourCase{"hd_to_sd_mov", "hd709", 320, 180, "mov", "smpte170m"},
                      ColourCase{"sd_to_hd_mov", "sd601", 1280, 720, "mov", "bt709"},
                      ColourCase{"bt709_sd_same_size_mov", "sd709", 320, 180, "mov", "smpte170m"},
                      ColourCase{"sd_to_hd_mpg", "sd601", 1280, 720, "mpg", "bt709"},
                      ColourCase{"full_range_jpeg_to_sd_avi", "jpeg", 320, 240, "avi", ""},
                      ColourCase{"full_range_vp9_same_size_avi", "full_vp9", 320, 240, "avi", ""},
                      ColourCase{"full_range_vp9_same_size_mov", "full_vp9", 320, 240, "mov", "smpte170m"},
                      ColourCase{"full_range_vp9_same_size_mpg", "full_vp9", 320, 240, "mpg", "smpte170m"},
                      ColourCase{"full_range_vp9_to_hd_mov", "full_vp9", 1280, 720, "mov", "bt709"},
                      ColourCase{"full_range_jpeg_to_hd_mov", "jpeg", 1280, 720, "mov", "bt709"}),
    [](const auto& info) { return std::string(info.param.name); });

// A flat full-range grey (Y 191) in a plain yuv420p picture, as VP9 gives
// it, comes out at limited range at every size and turn: the reference is
// the ffmpeg program's own range conversion of the clip (Y 180).
TEST(ColourOfPictures, FullRangeGreyBecomesLimitedAtEverySizeAndTurn) {
    const std::string grey = makeFile("grey_full.mp4",
                                      "-f lavfi -i \"color=c=0xBFBFBF:s=320x240:r=25:d=0.2,"
                                      "format=yuv420p,scale=out_range=pc\" -color_range pc "
                                      "-c:v libvpx-vp9 -lossless 1");
    const std::string turned =
        makeFile("grey_full_turned.mp4", "-i " + fixtures::shellQuote(grey) + " -c copy -metadata:s:v rotate=90");
    auto meanLuma = [](const std::string& file, const std::string& filter, int w, int h) {
        std::string raw;
        fixtures::run("ffmpeg -nostdin -v error -i " + fixtures::shellQuote(file) + " -frames:v 1 " + filter +
                          " -f rawvideo -pix_fmt yuv420p -",
                      &raw);
        if (raw.size() < static_cast<size_t>(w) * h) return -1.0;
        double sum = 0;
        for (int y = h / 4; y < h * 3 / 4; ++y)
            for (int x = w / 4; x < w * 3 / 4; ++x)
                sum += static_cast<unsigned char>(raw[static_cast<size_t>(y) * w + x]);
        return sum / (w / 2 * (h / 2));
    };
    const double reference = meanLuma(grey, "-vf scale=in_range=pc:out_range=tv", 320, 240);
    ASSERT_NEAR(reference, 16 + 191 * 219 / 255.0, 1.0);
    struct Case {
        const char* name;
        std::string clip;
        int w, h;
    };
    for (const Case& c :
         {Case{"same_size", grey, 320, 240}, Case{"resized", grey, 640, 480}, Case{"turned", turned, 240, 320}}) {
        SCOPED_TRACE(c.name);
        engine::Timeline t;
        t.output.width = c.w;
        t.output.height = c.h;
        t.output.frameRate = 25;
        ASSERT_TRUE(t.addVideoClip(c.clip, 0, 0.2, engine::ResizeMode::Stretch)) << t.lastRefusal();
        const std::string out = fixtures::tempDir() + "/grey_full_" + c.name + ".avi";
        auto outcome = enginetest::saveAndWait(t, out);
        ASSERT_TRUE(outcome.error.empty()) << outcome.error;
        EXPECT_NEAR(meanLuma(out, "", c.w, c.h), reference, 2.0);
    }
}

}  // namespace

namespace {

// Mean RGB of the middle of the left and right halves of a picture read
// back as YUV 4:4:4 (limited range, `bt709` or BT.601).
std::vector<Rgb> halfColours(const std::string& raw, int w, int h, bool bt709) {
    const size_t plane = static_cast<size_t>(w) * h;
    std::vector<Rgb> colours;
    if (raw.size() != plane * 3) return colours;
    for (int half = 0; half < 2; ++half) {
        double sum[3] = {0, 0, 0};
        int count = 0;
        for (int y = h / 3; y < h * 2 / 3; ++y)
            for (int x = half * w / 2 + w / 8; x < half * w / 2 + w * 3 / 8; ++x, ++count)
                for (int p = 0; p < 3; ++p)
                    sum[p] += static_cast<unsigned char>(raw[p * plane + static_cast<size_t>(y) * w + x]);
        colours.push_back(toRgb(sum[0] / count, sum[1] / count, sum[2] / count, bt709));
    }
    return colours;
}

// Palette and grey pictures (GIF-like PNGs, scans) keep their colours in an
// HD output: the reference is the ffmpeg program's own BT.601 conversion of
// the picture at its size, compared in RGB.
TEST(ColourOfPictures, PaletteAndGreyKeepTheirColoursInHd) {
    for (const std::string format : {"pal8", "gray"}) {
        SCOPED_TRACE(format);
        const std::string picture =
            makeFile("two_tone_" + format + ".png",
                     "-f lavfi -i \"color=c=0x3070C0:s=160x120,drawbox=x=80:y=0:w=80:h=120:color=0xD8D8D8:t=fill,"
                     "format=" +
                         format + "\" -frames:v 1 -f image2");
        engine::Timeline t;
        t.output.width = 1280;
        t.output.height = 720;
        t.output.frameRate = 25;
        ASSERT_TRUE(t.addVideoClip(picture, 0, 0.2, engine::ResizeMode::Stretch)) << t.lastRefusal();
        const std::string out = fixtures::tempDir() + "/two_tone_" + format + ".mov";
        auto outcome = enginetest::saveAndWait(t, out);
        ASSERT_TRUE(outcome.error.empty()) << outcome.error;

        std::string ours, reference;
        fixtures::run(
            "ffmpeg -nostdin -v error -i " + fixtures::shellQuote(out) + " -frames:v 1 -f rawvideo -pix_fmt yuv444p -",
            &ours);
        fixtures::run("ffmpeg -nostdin -v error -i " + fixtures::shellQuote(picture) +
                          " -frames:v 1 -vf scale=out_color_matrix=bt601:out_range=tv -f rawvideo -pix_fmt yuv444p -",
                      &reference);
        const auto a = halfColours(ours, 1280, 720, true), b = halfColours(reference, 160, 120, false);
        ASSERT_EQ(a.size(), 2u);
        ASSERT_EQ(b.size(), 2u);
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_NEAR(a[i].r, b[i].r, 6.0) << "half " << i;
            EXPECT_NEAR(a[i].g, b[i].g, 6.0) << "half " << i;
            EXPECT_NEAR(a[i].b, b[i].b, 6.0) << "half " << i;
        }
    }
}

}  // namespace
