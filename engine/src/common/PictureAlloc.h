// A picture of its own, its planes allocated.
#pragma once

#include "common/FfmpegRaii.h"
#include "engine/EngineError.h"

namespace engine {

// Throws EngineError when memory runs out.
inline FramePtr makePicture(int width, int height, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
    FramePtr f = makeFrame();
    if (!f) throw EngineError("Out of memory");
    f->format = format;
    f->width = width;
    f->height = height;
    const int err = av_frame_get_buffer(f.get(), 0);
    if (err < 0) throw EngineError(averrorText(err, "Cannot make a picture"));
    return f;
}

}  // namespace engine
