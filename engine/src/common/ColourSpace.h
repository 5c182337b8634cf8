// Which YUV matrix and range a picture uses, and the one the output uses:
// BT.709 from 720 lines up, BT.601 below, limited range (what players
// assume for untagged video, and what the ffmpeg program writes).
#pragma once

#include "common/FfmpegRaii.h"

namespace engine {

struct ColourSpace {
    AVColorSpace matrix = AVCOL_SPC_BT709;  // BT709, SMPTE170M (BT.601), ...
    bool fullRange = false;
    bool operator==(const ColourSpace&) const = default;
};

// The matrix a picture `lines` high is taken to use when nothing says
// otherwise, and the one the output uses: BT.709 from 720 lines, BT.601 below.
AVColorSpace matrixForLines(int lines);

// The output's colour for a picture `height` lines high.
ColourSpace outputColour(int height);

// A decoded picture's colour from its tags; untagged pictures get the matrix
// their height suggests (`lines`: the stored height). RGB pictures have
// no matrix: they answer the output's matrix, full range.
ColourSpace pictureColour(const AVFrame* picture, int lines, const ColourSpace& output);

// Sets matrix and range of a conversion from `from` to `to`. Throws
// EngineError when swscale refuses.
void setConversionColour(SwsContext* sws, const ColourSpace& from, const ColourSpace& to);

// Tags an output picture, the encoder that writes such pictures, or the
// stream of copied pictures that match them.
void tagOutputPicture(AVFrame* picture, int height);
void tagOutputEncoder(AVCodecContext* encoder, int height);
void tagOutputParameters(AVCodecParameters* stream, int height);

}  // namespace engine
