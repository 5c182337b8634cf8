/*
 * For each resize mode, works out output pixels per source pixel across and down, then centres the
 * scaled picture in the output. The visible output rectangle and the source part it shows both
 * come back rounded to even values.
 */
#include "compose/Geometry.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// evenDown(5.9) is 4; evenNearest(5.1) is lround(2.55) * 2, which is 6.
int evenDown(double v) { return static_cast<int>(std::floor(v / 2.0)) * 2; }
int evenNearest(double v) { return static_cast<int>(std::lround(v / 2.0)) * 2; }

}  // namespace

Placement placePicture(int srcW, int srcH, double sampleAspect, int outW, int outH, ResizeMode mode) {
    Placement p;
    // Non-positive, NaN or infinite aspects count as square.
    if (!(sampleAspect > 0.0) || !std::isfinite(sampleAspect)) sampleAspect = 1.0;
    // Output pixels per source pixel, across and down.
    double sx = 1.0, sy = 1.0;
    const double displayW = srcW * sampleAspect;
    switch (mode) {
    case ResizeMode::Stretch:
        sx = static_cast<double>(outW) / srcW;
        sy = static_cast<double>(outH) / srcH;
        break;
    case ResizeMode::None:
        sx = sampleAspect;
        sy = 1.0;
        break;
    case ResizeMode::Fit:
    case ResizeMode::Crop: {
        // For example, Fit of 1920x1080 square pixels into 1280x1024 gives fitW 0.667 and fitH
        // 0.948, so s is 0.667. The picture scales to 1280x720 with top 152, which gives dstY 152
        // and dstH 720.
        double fitW = outW / displayW, fitH = static_cast<double>(outH) / srcH;
        double s = mode == ResizeMode::Fit ? std::min(fitW, fitH) : std::max(fitW, fitH);
        sx = s * sampleAspect;
        sy = s;
        break;
    }
    }
    const double scaledW = srcW * sx, scaledH = srcH * sy;
    const double left = (outW - scaledW) / 2.0, top = (outH - scaledH) / 2.0;

    // Visible part in output pixels, then back to the source part it shows.
    p.dstX = std::clamp(evenNearest(left), 0, outW);
    p.dstY = std::clamp(evenNearest(top), 0, outH);
    p.dstW = std::clamp(evenNearest(std::min<double>(outW, left + scaledW)) - p.dstX, 0, outW - p.dstX);
    p.dstH = std::clamp(evenNearest(std::min<double>(outH, top + scaledH)) - p.dstY, 0, outH - p.dstY);
    // Within a pixel of the full size, rounding would leave a hairline bar, so the full width or
    // height is taken.
    if (scaledW >= outW - 1) {
        p.dstX = 0;
        p.dstW = outW;
    }
    if (scaledH >= outH - 1) {
        p.dstY = 0;
        p.dstH = outH;
    }

    // A negative offset means the scaled picture overflows. The source part is cut equally from
    // both sides: Crop of 1920x1080 into 1080x1080 gives left -420, so srcX 420 and srcW 1080.
    double srcLeft = std::max(0.0, -left) / sx, srcTop = std::max(0.0, -top) / sy;
    p.srcX = std::clamp(evenDown(srcLeft), 0, srcW);
    p.srcY = std::clamp(evenDown(srcTop), 0, srcH);
    p.srcW = std::clamp(srcW - 2 * p.srcX, 2, srcW);
    p.srcH = std::clamp(srcH - 2 * p.srcY, 2, srcH);
    if (p.dstW < 2 || p.dstH < 2) {
        // Too small to show: keep a valid two-pixel target.
        p.dstW = std::max(p.dstW, 2);
        p.dstH = std::max(p.dstH, 2);
        p.dstX = std::min(p.dstX, outW - p.dstW);
        p.dstY = std::min(p.dstY, outH - p.dstH);
    }
    return p;
}

}  // namespace engine
