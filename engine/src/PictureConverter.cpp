/*
 * Turns YUV 4:2:0 frames into BGRA pictures of the same fixed size, with one swscale context built
 * at construction and reused for every frame.
 */
#include "PictureConverter.h"

#include "engine/EngineError.h"

namespace engine {

PictureConverter::PictureConverter(int width, int height)
    : width_(width), height_(height),
      sws_(sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                          nullptr, nullptr, nullptr)) {
    if (!sws_) throw EngineError("Cannot convert pictures for display");
}

std::shared_ptr<Picture> PictureConverter::convert(const AVFrame* yuv, double pts) {
    auto picture = std::make_shared<Picture>();
    picture->width = width_;
    picture->height = height_;
    // Rows are packed with no padding, four bytes a pixel: a 1920-wide picture has a 7680-byte
    // stride.
    picture->stride = width_ * 4;
    picture->pts = pts;
    picture->data.resize(static_cast<size_t>(picture->stride) * height_);
    uint8_t* dst[4] = {picture->data.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {picture->stride, 0, 0, 0};
    // Converts rows 0 to height_, so the frame must have the size given to the constructor.
    sws_scale(sws_.get(), yuv->data, yuv->linesize, 0, height_, dst, dstStride);
    return picture;
}

}  // namespace engine
