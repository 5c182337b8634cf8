/*
 * Converts YUV 4:2:0 pictures of one fixed size to BGRA with bilinear swscale, into one reused
 * padded frame. It then copies each row's visible pixels into a fresh, tightly packed Picture
 * stamped with the given time. One converter serves one size; its constructor throws rather than
 * leave it half built.
 */
#include "preview/PictureConverter.h"

#include "common/ColourSpace.h"
#include "engine/EngineError.h"

#include <cstring>

namespace engine {

PictureConverter::PictureConverter(int width, int height)
    : width_(width), height_(height), sws_(sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height,
                                                          AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr)),
      rgb_(makeFrame()) {
    if (!sws_) throw EngineError(ErrorKind::Unsupported, "Cannot convert pictures for display");
    if (!rgb_) throw EngineError("Out of memory");
    const ColourSpace video = outputColour(height);
    // The colour matrix is chosen from the height; the target keeps that matrix with its second
    // field set to true.
    setConversionColour(sws_.get(), video, ColourSpace{video.matrix, true});
    rgb_->format = AV_PIX_FMT_BGRA;
    rgb_->width = width;
    rgb_->height = height;
    int err = av_frame_get_buffer(rgb_.get(), 0);
    if (err < 0) throw EngineError(averrorText(err, "Cannot convert pictures for display"));
}

std::shared_ptr<Picture> PictureConverter::convert(const AVFrame* yuv, double pts) {
    // Converts all height_ rows, so `yuv` must be the constructor's size in 4:2:0.
    sws_scale(sws_.get(), yuv->data, yuv->linesize, 0, height_, rgb_->data, rgb_->linesize);
    auto picture = std::make_shared<Picture>();
    picture->width = width_;
    picture->height = height_;
    // Packed at four bytes a pixel: 640x360 gives stride 2560 and 921,600 bytes in all.
    picture->stride = width_ * 4;
    picture->pts = pts;
    picture->data.resize(static_cast<size_t>(picture->stride) * height_);
    for (int y = 0; y < height_; ++y)
        std::memcpy(picture->data.data() + static_cast<size_t>(y) * picture->stride,
                    rgb_->data[0] + static_cast<ptrdiff_t>(y) * rgb_->linesize[0], picture->stride);
    return picture;
}

}  // namespace engine
