/*
 * Chooses the encoder's frame rate and the preview's picture grid.
 */
#include "timeline/PictureGrid.h"

namespace engine {

AVRational outputFrameRate(FrameRate rate, bool mpeg2) {
    if (mpeg2) {
        static const AVRational legal[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                           {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
        // The nearest rate wins, and on a tie the earlier entry stays. For 29 fps, 30000/1001 is
        // 0.97 away and 30 is 1.0 away, so 30000/1001 is chosen.
        AVRational best = legal[0];
        for (AVRational r : legal)
            if (std::fabs(av_q2d(r) - rate.value()) < std::fabs(av_q2d(best) - rate.value())) best = r;
        return best;
    }
    return AVRational{rate.num, rate.den};
}

PictureGrid previewGrid(const OutputSettings& output) {
    return {evenOutputSide(output.width), evenOutputSide(output.height), outputFrameRate(output.frameRate, false)};
}

}  // namespace engine
