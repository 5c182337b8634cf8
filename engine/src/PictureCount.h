// How many pictures a stretch of the movie has at the output's rate: the
// renderer, the preview and the smart save's plan count alike, so a copied
// stretch and a rendered one end on the same picture.
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine {

// At least one picture, so the shortest movie still shows something.
inline int64_t pictureCount(double seconds, AVRational rate) {
    return std::max<int64_t>(1, std::llround(seconds * av_q2d(rate)));
}

}  // namespace engine
