// Output pictures (YUV 4:2:0) to 32-bit RGB pictures for display.
#pragma once

#include "FfmpegRaii.h"
#include "engine/PreviewJob.h"

#include <memory>

namespace engine {

class PictureConverter {
public:
    PictureConverter(int width, int height);
    // Throws EngineError.
    std::shared_ptr<Picture> convert(const AVFrame* yuv, double pts);

private:
    int width_, height_;
    SwsPtr sws_;
};

}  // namespace engine
