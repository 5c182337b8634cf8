// Where a picture lands for each resize mode, judged from the saved movie:
// white inside the rectangle the mode's rule gives, black bars outside it.
// And the display and save paths at every output width, for the sanitizers.
#include "PictureTruth.h"

#include "engine/PreviewJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace picturetruth;

namespace {

struct GeometryCase {
    const char* name;
    engine::ResizeMode mode;
    int srcW, srcH, outW, outH;
};

std::string whiteStill(int w, int h) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    return makeFile("white_" + size + ".png", "-f lavfi -i color=c=white:s=" + size + " -frames:v 1 -f image2");
}

struct Rect {
    double x0, y0, x1, y1;
};

// The rectangle the picture should cover, from the modes' definitions.
Rect expected(const GeometryCase& c) {
    double w = c.outW, h = c.outH;
    if (c.mode == engine::ResizeMode::Fit) {
        const double s = std::min(static_cast<double>(c.outW) / c.srcW, static_cast<double>(c.outH) / c.srcH);
        w = c.srcW * s;
        h = c.srcH * s;
    } else if (c.mode == engine::ResizeMode::None) {
        w = std::min(c.srcW, c.outW);
        h = std::min(c.srcH, c.outH);
    }
    return Rect{(c.outW - w) / 2, (c.outH - h) / 2, (c.outW + w) / 2, (c.outH + h) / 2};
}

class GeometryTruth : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryTruth, PictureFillsItsRectangleAndTheBarsStayBlack) {
    const GeometryCase& c = GetParam();
    engine::Timeline t;
    t.output.width = c.outW;
    t.output.height = c.outH;
    t.output.frameRate = 25;
    ASSERT_TRUE(t.addVideoClip(whiteStill(c.srcW, c.srcH), 0, 0.2, c.mode)) << t.lastRefusal();
    const std::string out = fixtures::tempDir() + "/geometry_" + c.name + ".avi";
    auto outcome = enginetest::saveAndWait(t, out);
    ASSERT_TRUE(outcome.error.empty()) << outcome.error;
    const auto frames = lumaFrames(out, c.outW, c.outH);
    ASSERT_FALSE(frames.empty());
    const auto& y = frames[frames.size() / 2];

    const Rect r = expected(c);
    // Two pixels of slack at each edge: placement rounds to even pixels,
    // and the encoder softens a sharp edge.
    constexpr double kSlack = 2.0;
    for (int row = 0; row < c.outH; ++row)
        for (int col = 0; col < c.outW; ++col) {
            const int v = y[static_cast<size_t>(row) * c.outW + col];
            const bool inside =
                col >= r.x0 + kSlack && col < r.x1 - kSlack && row >= r.y0 + kSlack && row < r.y1 - kSlack;
            const bool outside =
                col < r.x0 - kSlack || col >= r.x1 + kSlack || row < r.y0 - kSlack || row >= r.y1 + kSlack;
            if (inside) {
                ASSERT_GT(v, 200) << "picture missing at " << col << "," << row;
            } else if (outside) {
                ASSERT_LT(v, 40) << "picture in the bar at " << col << "," << row;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Modes, GeometryTruth,
                         ::testing::Values(GeometryCase{"fit_pillarbox", engine::ResizeMode::Fit, 100, 200, 330, 200},
                                           GeometryCase{"fit_letterbox", engine::ResizeMode::Fit, 200, 100, 426, 240},
                                           GeometryCase{"fit_narrow", engine::ResizeMode::Fit, 58, 200, 300, 200},
                                           GeometryCase{"none_centred", engine::ResizeMode::None, 102, 60, 300, 100},
                                           GeometryCase{"none_cropped", engine::ResizeMode::None, 400, 300, 330, 200},
                                           GeometryCase{"stretch", engine::ResizeMode::Stretch, 100, 200, 330, 200},
                                           GeometryCase{"crop", engine::ResizeMode::Crop, 100, 200, 330, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the source's own first and last visible columns land. The still is
// grey with two white columns at each edge of the part the mode shows and
// black outside that part; the sizes make one output pixel one source pixel,
// so the picture must keep the width of that part exactly, sit centred (to
// the even pixel), and show both edge marks whole.
struct EdgeCase {
    const char* name;
    engine::ResizeMode mode;
    int srcW, srcH, outW, outH;
    int shownFrom, shownTo;  // source columns [from, to) the mode shows
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

std::string edgeMarkedStill(const EdgeCase& c) {
    const std::string size = std::to_string(c.srcW) + "x" + std::to_string(c.srcH);
    const std::string from = std::to_string(c.shownFrom), to = std::to_string(c.shownTo);
    return makeFile("edges_" + size + "_" + from + "_" + to + ".png",
                    "-f lavfi -i \"color=c=black:s=" + size + ",format=gray,geq=lum='if(between(X\\," + from + "\\," +
                        to + "-1)\\,if(lt(X\\," + from + "+2)+gte(X\\," + to +
                        "-2)\\,255\\,128)\\,0)'\" -frames:v 1 -f image2");
}

class EdgeColumns : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeColumns, SourceEdgesLandWholeAndUnstretched) {
    const EdgeCase& c = GetParam();
    engine::Timeline t;
    t.output.width = c.outW;
    t.output.height = c.outH;
    t.output.frameRate = 25;
    ASSERT_TRUE(t.addVideoClip(edgeMarkedStill(c), 0, 0.2, c.mode)) << t.lastRefusal();
    const std::string out = fixtures::tempDir() + "/edges_" + c.name + ".avi";
    auto outcome = enginetest::saveAndWait(t, out);
    ASSERT_TRUE(outcome.error.empty()) << outcome.error;
    const auto frames = lumaFrames(out, c.outW, c.outH);
    ASSERT_FALSE(frames.empty());
    const auto& y = frames[frames.size() / 2];
    // Mean of each column over the middle half of the rows.
    std::vector<double> column(static_cast<size_t>(c.outW), 0.0);
    for (int row = c.outH / 4; row < c.outH * 3 / 4; ++row)
        for (int col = 0; col < c.outW; ++col)
            column[static_cast<size_t>(col)] += y[static_cast<size_t>(row) * c.outW + col] / (c.outH / 2.0);
    constexpr double kPicture = 70.0;  // between black (16) and grey (126)
    constexpr double kMark = 180.0;    // between grey and white (235)
    int x0 = 0, x1 = c.outW;
    while (x0 < c.outW && column[static_cast<size_t>(x0)] < kPicture) ++x0;
    while (x1 > x0 && column[static_cast<size_t>(x1 - 1)] < kPicture) --x1;
    const int shownW = c.shownTo - c.shownFrom;
    EXPECT_EQ(x1 - x0, shownW) << "the picture spans columns " << x0 << " to " << x1;
    EXPECT_LE(std::abs(x0 - (c.outW - shownW) / 2.0), 1.0) << "left edge at " << x0;
    if (x1 - x0 < 6) return;
    for (int col : {x0, x0 + 1, x1 - 2, x1 - 1})
        EXPECT_GT(column[static_cast<size_t>(col)], kMark) << "edge mark missing at column " << col;
    for (int col : {x0 + 3, x1 - 4})
        EXPECT_LT(column[static_cast<size_t>(col)], kMark) << "edge mark too wide at column " << col;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EdgeColumns,
    ::testing::Values(EdgeCase{"fit_odd_left", engine::ResizeMode::Fit, 100, 200, 330, 200, 0, 100},
                      EdgeCase{"none_odd_left", engine::ResizeMode::None, 102, 60, 300, 100, 0, 102},
                      EdgeCase{"none_cropped", engine::ResizeMode::None, 400, 100, 332, 100, 34, 366},
                      EdgeCase{"crop_sides", engine::ResizeMode::Crop, 200, 100, 100, 100, 50, 150}),
    [](const auto& info) { return std::string(info.param.name); });

// Every even output width from 16 to 400, a picture placed with bars,
// through the display converter and the save. Under the sanitizers this is
// the check that no conversion writes outside its picture.
TEST(EveryWidth, DisplayAndSaveRunCleanly) {
    const std::string still = whiteStill(200, 100);
    for (int width = 16; width <= 400; width += 2) {
        engine::Timeline t;
        t.output.width = width;
        t.output.height = std::max(16, (width / 3) & ~1);
        t.output.frameRate = 25;
        ASSERT_TRUE(t.addVideoClip(still, 0, 0.04, engine::ResizeMode::Fit)) << t.lastRefusal();
        ASSERT_EQ(engine::PreviewJob::renderUnpaced(t), 1) << "width " << width;
        auto outcome = enginetest::saveAndWait(t, fixtures::tempDir() + "/width.avi");
        ASSERT_TRUE(outcome.error.empty()) << "width " << width << ": " << outcome.error;
    }
}

}  // namespace
