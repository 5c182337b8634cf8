/*
 * Converts decoded pictures into YUV 4:2:0 pictures at the output size. fit() first turns a
 * rotated source upright through rotate(), which brings the picture to even-sized 4:2:0 and moves
 * its pixels plane by plane. It then asks placePicture for a source rectangle and a destination
 * rectangle under the resize mode. A plain 4:2:0 picture already at the output size, shown whole
 * and covering the output, is returned as a new reference and not copied. Otherwise the source
 * rectangle is cropped by reference and scaled into the destination rectangle of a fresh picture,
 * with black bars first wherever the placement leaves the output uncovered.
 */
#include "FrameFitter.h"

#include "engine/EngineError.h"

#include <cstring>

namespace engine {

namespace {

// Uses default buffer alignment, and throws instead of returning null.
FramePtr allocPicture(int width, int height) {
    FramePtr f = makeFrame();
    if (!f) throw EngineError("Out of memory");
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    int err = av_frame_get_buffer(f.get(), 0);
    if (err < 0) throw EngineError(averrorText(err, "Cannot make a picture"));
    return f;
}

void fillBlack(AVFrame* f) {
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes are half the size, rounded up: a picture 1921 wide has 961 chroma columns.
        int h = plane == 0 ? f->height : (f->height + 1) / 2;
        int w = plane == 0 ? f->width : (f->width + 1) / 2;
        // 16 and 128 are limited-range black luma and neutral chroma.
        uint8_t value = plane == 0 ? 16 : 128;
        for (int y = 0; y < h; ++y) std::memset(f->data[plane] + y * f->linesize[plane], value, w);
    }
}

// Copies a plane turned clockwise by `degrees`.
void rotatePlane(const uint8_t* src, int srcStride, int w, int h, uint8_t* dst, int dstStride, int degrees) {
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = src + y * srcStride;
        for (int x = 0; x < w; ++x) {
            int dx, dy;
            // For 90 degrees, source pixel (x, y) lands at column h-1-y and row x. For 270 it
            // lands at column y and row w-1-x. The destination must therefore be h wide and w high
            // for quarter turns.
            if (degrees == 90) { dx = h - 1 - y; dy = x; }
            else if (degrees == 180) { dx = w - 1 - x; dy = h - 1 - y; }
            else { dx = y; dy = w - 1 - x; }
            dst[dy * dstStride + dx] = row[x];
        }
    }
}

}  // namespace

FramePtr makeBlackPicture(int width, int height) {
    FramePtr f = allocPicture(width, height);
    fillBlack(f.get());
    return f;
}

FrameFitter::FrameFitter(int outW, int outH, ResizeMode mode, int rotation)
    : outW_(outW), outH_(outH), mode_(mode), rotation_(rotation) {}

SwsContext* FrameFitter::scaler(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH) {
    // The key is compared bytewise with the last one, and any change of size or format rebuilds
    // the context.
    int key[5] = {srcW, srcH, static_cast<int>(srcFormat), dstW, dstH};
    if (!sws_ || std::memcmp(key, swsKey_, sizeof key) != 0) {
        sws_.reset(sws_getContext(srcW, srcH, srcFormat, dstW, dstH, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                  nullptr, nullptr, nullptr));
        if (!sws_) throw EngineError("Cannot convert a picture of this format");
        std::memcpy(swsKey_, key, sizeof key);
    }
    return sws_.get();
}

FramePtr FrameFitter::rotate(const AVFrame* decoded) {
    // Bring the picture to 4:2:0 at its own size first, then turn the planes.
    FramePtr upright;
    FramePtr planar;
    const AVFrame* source = decoded;
    // Sides are rounded down to even so the chroma halves are exact, for example 1081 becomes
    // 1080. An odd-sized 4:2:0 picture is converted too, which drops its last row or column.
    int w = decoded->width & ~1, h = decoded->height & ~1;
    if (decoded->format != AV_PIX_FMT_YUV420P || w != decoded->width || h != decoded->height) {
        planar = allocPicture(w, h);
        // sws_getCachedContext reuses the context when the parameters match. release() hands the
        // old context to it, and reset() takes ownership of whatever it returns.
        rotateSws_.reset(sws_getCachedContext(rotateSws_.release(), decoded->width, decoded->height,
                                              static_cast<AVPixelFormat>(decoded->format), w, h,
                                              AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!rotateSws_) throw EngineError("Cannot convert a picture of this format");
        sws_scale(rotateSws_.get(), decoded->data, decoded->linesize, 0, decoded->height, planar->data,
                  planar->linesize);
        source = planar.get();
    }
    bool quarter = rotation_ == 90 || rotation_ == 270;
    // A quarter turn swaps the sides: a 1920x1080 picture turned by 90 degrees becomes 1080x1920.
    upright = allocPicture(quarter ? h : w, quarter ? w : h);
    for (int plane = 0; plane < 3; ++plane) {
        // Because w and h are even, the chroma planes are exactly w/2 by h/2.
        int pw = plane == 0 ? w : w / 2, ph = plane == 0 ? h : h / 2;
        rotatePlane(source->data[plane], source->linesize[plane], pw, ph, upright->data[plane],
                    upright->linesize[plane], rotation_);
    }
    AVRational sar = decoded->sample_aspect_ratio;
    // A quarter turn also swaps the pixel aspect: 4:3 pixels become 3:4.
    upright->sample_aspect_ratio = quarter && sar.num > 0 ? AVRational{sar.den, sar.num} : sar;
    // Marking the result limited range keeps fit() from sending it through the full-range path.
    upright->color_range = AVCOL_RANGE_MPEG;
    return upright;
}

FramePtr FrameFitter::fit(const AVFrame* decoded) {
    FramePtr rotated;
    const AVFrame* picture = decoded;
    if (rotation_ != 0) {
        rotated = rotate(decoded);
        picture = rotated.get();
    }
    AVRational sar = picture->sample_aspect_ratio;
    // A missing or invalid sample aspect ratio counts as square pixels.
    double aspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
    Placement place = placePicture(picture->width, picture->height, aspect, outW_, outH_, mode_);

    // Full-range (JPEG) 4:2:0 never passes through, because the scaler must convert it to limited
    // range.
    bool plainYuv = picture->format == AV_PIX_FMT_YUV420P && picture->color_range != AVCOL_RANGE_JPEG;
    if (plainYuv && picture->width == outW_ && picture->height == outH_ &&
        place.coversOutput(outW_, outH_) && place.wholeSource(picture->width, picture->height)) {
        // The pass-through adds a reference to the same buffers and copies no pixels.
        FramePtr same = refFrame(picture);
        if (!same) throw EngineError("Out of memory");
        return same;
    }

    FramePtr cropped = refFrame(picture);
    if (!cropped) throw EngineError("Out of memory");
    cropped->crop_left = place.srcX;
    cropped->crop_top = place.srcY;
    // The right and bottom crops are whatever remains: with a width of 1920, srcX 240 and srcW
    // 1440, crop_right is 240.
    cropped->crop_right = picture->width - place.srcX - place.srcW;
    cropped->crop_bottom = picture->height - place.srcY - place.srcH;
    int err = av_frame_apply_cropping(cropped.get(), AV_FRAME_CROP_UNALIGNED);
    if (err < 0) throw EngineError(averrorText(err, "Cannot crop a picture"));

    FramePtr out = allocPicture(outW_, outH_);
    if (!place.coversOutput(outW_, outH_)) fillBlack(out.get());
    // Each plane's pointer is moved to the destination rectangle, with the offsets halved for
    // chroma, so the scaler writes only inside it while using the full line strides.
    uint8_t* dst[4] = {out->data[0] + place.dstY * out->linesize[0] + place.dstX,
                       out->data[1] + place.dstY / 2 * out->linesize[1] + place.dstX / 2,
                       out->data[2] + place.dstY / 2 * out->linesize[2] + place.dstX / 2, nullptr};
    // The context is reused while the crop size, the pixel format and the destination size stay
    // the same from picture to picture.
    SwsContext* sws = scaler(cropped->width, cropped->height, static_cast<AVPixelFormat>(cropped->format),
                             place.dstW, place.dstH);
    sws_scale(sws, cropped->data, cropped->linesize, 0, cropped->height, dst, out->linesize);
    return out;
}

}  // namespace engine
