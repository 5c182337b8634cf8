// Where a source picture lands in the output picture for each resize mode.
#pragma once

#include "engine/Timeline.h"

namespace engine {

// A part of the source (in its stored pixels) scaled into a part of the
// output. Everything is even, so 4:2:0 chroma lines up; output outside dst
// is black.
struct Placement {
    int srcX = 0, srcY = 0, srcW = 0, srcH = 0;
    int dstX = 0, dstY = 0, dstW = 0, dstH = 0;
    bool coversOutput(int outW, int outH) const { return dstX == 0 && dstY == 0 && dstW == outW && dstH == outH; }
    bool wholeSource(int w, int h) const { return srcX == 0 && srcY == 0 && srcW == w && srcH == h; }
};

// sampleAspect: width of a stored pixel over its height (1 for square).
// Stretch fills the output; None keeps the display size, centred, cropped
// where larger; Fit letterboxes or pillarboxes; Crop covers and cuts the rest.
Placement placePicture(int srcW, int srcH, double sampleAspect, int outW, int outH, ResizeMode mode);

}  // namespace engine
