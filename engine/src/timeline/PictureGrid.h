// The movie's pictures: how many a stretch has, what size and at what rate
// they are made. The renderer, the preview and the smart save's plan share
// these rules, so a copied stretch and a rendered one end on the same
// picture and a preview shows what a save writes.
#pragma once

#include "engine/Timeline.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine {

// How many pictures a stretch of the movie has at the output's rate: at
// least one, so the shortest movie still shows something.
inline int64_t pictureCount(double seconds, AVRational rate) {
    return std::max<int64_t>(1, std::llround(seconds * av_q2d(rate)));
}

// A side of the output picture as made: rounded down to even, as 4:2:0
// chroma needs, and at least 2.
inline int evenOutputSide(int side) { return std::max(2, side & ~1); }

// The output rate for the encoder: the asked rate as it is, or for mpeg2
// the nearest rate MPEG-2 allows.
AVRational outputFrameRate(FrameRate rate, bool mpeg2);

// The pictures a preview (and its poster) plays: the output's size made
// even, at the asked rate.
struct PictureGrid {
    int width = 0;
    int height = 0;
    AVRational rate{0, 1};
};
PictureGrid previewGrid(const OutputSettings& output);

}  // namespace engine
