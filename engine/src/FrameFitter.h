// Turns decoded pictures of one source into output pictures: upright,
// placed by the resize mode, YUV 4:2:0 at the output size. A picture that
// already matches passes through without a copy.
#pragma once

#include "FfmpegRaii.h"
#include "Geometry.h"

namespace engine {

// A black YUV 4:2:0 picture of the given size.
FramePtr makeBlackPicture(int width, int height);

class FrameFitter {
public:
    FrameFitter(int outW, int outH, ResizeMode mode, int rotation);
    // Throws EngineError on a conversion failure.
    FramePtr fit(const AVFrame* decoded);

private:
    FramePtr rotate(const AVFrame* decoded);
    SwsContext* scaler(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH);

    int outW_, outH_;
    ResizeMode mode_;
    int rotation_;
    SwsPtr sws_;
    int swsKey_[5] = {};
    SwsPtr rotateSws_;
};

}  // namespace engine
