// Output pictures (YUV 4:2:0) to 32-bit RGB pictures for display.
#pragma once

#include "common/FfmpegRaii.h"
#include "engine/Picture.h"

#include <memory>

namespace engine {

class PictureConverter {
public:
    // Throws EngineError.
    PictureConverter(int width, int height);
    // Throws EngineError.
    std::shared_ptr<Picture> convert(const AVFrame* yuv, double pts);

private:
    int width_, height_;
    SwsPtr sws_;
    // swscale writes whole blocks past a row's end: it gets a padded,
    // aligned picture, and only the visible pixels are copied out.
    FramePtr rgb_;
};

}  // namespace engine
