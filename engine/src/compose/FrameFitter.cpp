/*
 * Turns each decoded picture into an output-sized YUV 4:2:0 picture. fit first unpacks palette
 * pictures to RGB and turns or mirrors the picture when asked. It then asks placePicture where the
 * picture lands, crops by the frame's crop fields and scales with swscale, with black outside the
 * placed rectangle. Three CachedScaler members keep separate contexts for the palette, rotation
 * and main conversions, so one kind of picture does not force the others to be rebuilt. A picture
 * that already matches the output's format, colours and size and covers it whole is returned as a
 * new reference with no copy.
 */
#include "compose/FrameFitter.h"

#include "common/PictureAlloc.h"
#include "engine/EngineError.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <utility>

namespace engine {

namespace {

// Limited-range black: luma 16, chroma 128. The chroma planes are half size rounded up, as in
// 4:2:0.
void fillBlack(AVFrame* f) {
    for (int plane = 0; plane < 3; ++plane) {
        int h = plane == 0 ? f->height : (f->height + 1) / 2;
        int w = plane == 0 ? f->width : (f->width + 1) / 2;
        uint8_t value = plane == 0 ? 16 : 128;
        for (int y = 0; y < h; ++y) std::memset(f->data[plane] + y * f->linesize[plane], value, w);
    }
}

// Copies a whole 4:2:0 picture into `out` with its top left corner at x, y (both even).
void copyInto(const AVFrame* picture, AVFrame* out, int x, int y) {
    // shift 1 halves sizes and offsets for the chroma planes, which is why x and y must be even; x
    // 10 becomes chroma column 5.
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        const int w = (picture->width + shift) >> shift, h = (picture->height + shift) >> shift;
        for (int row = 0; row < h; ++row)
            std::memcpy(
                out->data[plane] + static_cast<ptrdiff_t>((y >> shift) + row) * out->linesize[plane] + (x >> shift),
                picture->data[plane] + static_cast<ptrdiff_t>(row) * picture->linesize[plane], w);
    }
}

// Copies a plane mirrored (when asked) and then turned clockwise by `degrees`.
void rotatePlane(const uint8_t* src, int srcStride, int w, int h, uint8_t* dst, int dstStride, int degrees,
                 bool mirror) {
    // The source column is mirrored first, then each pixel is sent to its turned place. For a
    // 90-degree turn of a 4x2 plane, the top-left pixel (0,0) lands at (1,0), the top-right of the
    // 2-wide result. 180 reverses both axes, and 270 sends it to the bottom left.
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = src + y * srcStride;
        for (int sx = 0; sx < w; ++sx) {
            const int x = mirror ? w - 1 - sx : sx;
            int dx, dy;
            if (degrees == 90) {
                dx = h - 1 - y;
                dy = x;
            } else if (degrees == 180) {
                dx = w - 1 - x;
                dy = h - 1 - y;
            } else if (degrees == 270) {
                dx = y;
                dy = w - 1 - x;
            } else {
                dx = x;
                dy = y;
            }
            dst[dy * dstStride + dx] = row[sx];
        }
    }
}

}  // namespace

FramePtr makeBlackPicture(int width, int height) {
    FramePtr f = makePicture(width, height);
    fillBlack(f.get());
    return f;
}

SwsContext* CachedScaler::get(int srcW, int srcH, AVPixelFormat srcFormat, const ColourSpace& from, int dstW, int dstH,
                              const ColourSpace& to, AVPixelFormat dstFormat) {
    // Every argument, colours included, goes into the key, and a context is reused only when the
    // whole key is equal.
    const Key key{srcW, srcH, static_cast<int>(srcFormat), dstW, dstH, static_cast<int>(dstFormat), from, to};
    if (!sws_ || !(key == key_)) {
        // The ranges must be known when the context is set up: swscale picks
        // a plain copy for a same-size, same-format conversion then, and a
        // range given afterwards would never reach the pictures.
        sws_.reset(sws_alloc_context());
        if (!sws_) throw EngineError("Out of memory");
        const std::pair<const char*, int64_t> options[] = {{"srcw", srcW},
                                                           {"srch", srcH},
                                                           {"src_format", srcFormat},
                                                           {"src_range", from.fullRange ? 1 : 0},
                                                           {"dstw", dstW},
                                                           {"dsth", dstH},
                                                           {"dst_format", dstFormat},
                                                           {"dst_range", to.fullRange ? 1 : 0},
                                                           {"sws_flags", SWS_BICUBIC}};
        for (const auto& [name, value] : options)
            if (av_opt_set_int(sws_.get(), name, value, 0) < 0)
                throw EngineError(ErrorKind::Unsupported, "Cannot convert a picture");
        // On failure the context is dropped and key_ keeps its old value, so the next call tries
        // again instead of returning a half-made context.
        if (sws_init_context(sws_.get(), nullptr, nullptr) < 0) {
            sws_.reset();
            throw EngineError(ErrorKind::Unsupported, "Cannot convert a picture of this format");
        }
        setConversionColour(sws_.get(), from, to);
        key_ = key;
    }
    return sws_.get();
}

// The output's colours are chosen once, from the output height.
FrameFitter::FrameFitter(int outW, int outH, ResizeMode mode, int rotation, bool mirror)
    : outW_(outW), outH_(outH), mode_(mode), rotation_(rotation), mirror_(mirror), output_(outputColour(outH)) {}

void FrameFitter::setOrientation(int rotation, bool mirror) {
    rotation_ = rotation;
    mirror_ = mirror;
}

FramePtr FrameFitter::rotate(const AVFrame* decoded, const ColourSpace& colour) {
    // Bring the picture to limited-range 4:2:0 at its own size, in its own
    // matrix, then turn the planes.
    const ColourSpace planarColour{colour.matrix, false};
    FramePtr planar;
    const AVFrame* source = decoded;
    // Sizes are rounded down to even (1081 becomes 1080), so the chroma planes are exactly half;
    // an odd last row or column is lost in the conversion.
    int w = decoded->width & ~1, h = decoded->height & ~1;
    // No conversion is done when the picture is already limited-range 4:2:0, even-sized and in the
    // same matrix.
    if (decoded->format != AV_PIX_FMT_YUV420P || w != decoded->width || h != decoded->height ||
        !(colour == planarColour)) {
        planar = makePicture(w, h);
        SwsContext* sws = rotateScaler_.get(decoded->width, decoded->height,
                                            static_cast<AVPixelFormat>(decoded->format), colour, w, h, planarColour);
        sws_scale(sws, decoded->data, decoded->linesize, 0, decoded->height, planar->data, planar->linesize);
        source = planar.get();
    }
    // Quarter turns swap width and height.
    bool quarter = rotation_ == 90 || rotation_ == 270;
    FramePtr upright = makePicture(quarter ? h : w, quarter ? w : h);
    for (int plane = 0; plane < 3; ++plane) {
        int pw = plane == 0 ? w : w / 2, ph = plane == 0 ? h : h / 2;
        rotatePlane(source->data[plane], source->linesize[plane], pw, ph, upright->data[plane],
                    upright->linesize[plane], rotation_, mirror_);
    }
    AVRational sar = decoded->sample_aspect_ratio;
    // On a quarter turn a stored pixel's width becomes its height, so the aspect is inverted: 4/3
    // becomes 3/4. An unknown (zero) aspect is kept as it is.
    upright->sample_aspect_ratio = quarter && sar.num > 0 ? AVRational{sar.den, sar.num} : sar;
    upright->colorspace = planarColour.matrix;
    upright->color_range = AVCOL_RANGE_MPEG;
    return upright;
}

FramePtr FrameFitter::unpackPalette(const AVFrame* decoded) {
    FramePtr rgb = makePicture(decoded->width, decoded->height, AV_PIX_FMT_RGB24);
    // Both ends are full range in the output's matrix, so the RGB keeps the palette's colours
    // without a range squeeze.
    const ColourSpace full{output_.matrix, true};
    SwsContext* sws = paletteScaler_.get(decoded->width, decoded->height, static_cast<AVPixelFormat>(decoded->format),
                                         full, decoded->width, decoded->height, full, AV_PIX_FMT_RGB24);
    sws_scale(sws, decoded->data, decoded->linesize, 0, decoded->height, rgb->data, rgb->linesize);
    rgb->sample_aspect_ratio = decoded->sample_aspect_ratio;
    return rgb;
}

FramePtr FrameFitter::fit(const AVFrame* decoded) {
    // swscale turns a palette into BT.601 YUV whatever the output's matrix:
    // such pictures become RGB first, which converts like any other.
    FramePtr unpacked;
    // desc is null for a format with no descriptor, which is then treated as not paletted.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(decoded->format));
    if (desc && (desc->flags & AV_PIX_FMT_FLAG_PAL)) {
        unpacked = unpackPalette(decoded);
        decoded = unpacked.get();
    }
    // Untagged pictures are judged by their stored height, before any turn.
    ColourSpace colour = pictureColour(decoded, decoded->height, output_);
    FramePtr rotated;
    const AVFrame* picture = decoded;
    if (rotation_ != 0 || mirror_) {
        rotated = rotate(decoded, colour);
        picture = rotated.get();
        // After rotate the picture is limited range in its own matrix, as rotate tagged it.
        colour = ColourSpace{colour.matrix, false};
    }
    AVRational sar = picture->sample_aspect_ratio;
    // A missing or zero aspect counts as square pixels.
    double aspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
    Placement place = placePicture(picture->width, picture->height, aspect, outW_, outH_, mode_);

    if (picture->format == AV_PIX_FMT_YUV420P && colour == output_ && picture->width == outW_ &&
        picture->height == outH_ && place.coversOutput(outW_, outH_) &&
        place.wholeSource(picture->width, picture->height)) {
        FramePtr same = refFrame(picture);
        if (!same) throw EngineError("Out of memory");
        return same;
    }

    // Cropping works on a reference: av_frame_apply_cropping moves the data pointers and shrinks
    // width and height without copying pixels. UNALIGNED allows any offset. For example, srcX 240
    // and srcW 1440 of 1920 give crop_right 240.
    FramePtr cropped = refFrame(picture);
    if (!cropped) throw EngineError("Out of memory");
    cropped->crop_left = place.srcX;
    cropped->crop_top = place.srcY;
    cropped->crop_right = picture->width - place.srcX - place.srcW;
    cropped->crop_bottom = picture->height - place.srcY - place.srcH;
    int err = av_frame_apply_cropping(cropped.get(), AV_FRAME_CROP_UNALIGNED);
    if (err < 0) throw EngineError(averrorText(err, "Cannot crop a picture"));

    // Scales the cropped part to the placed size, not to the full output.
    SwsContext* sws = scaler_.get(cropped->width, cropped->height, static_cast<AVPixelFormat>(cropped->format), colour,
                                  place.dstW, place.dstH, output_);
    FramePtr out = makePicture(outW_, outH_);
    // When the placed rectangle is the whole output, swscale writes straight into it.
    if (place.coversOutput(outW_, outH_)) {
        sws_scale(sws, cropped->data, cropped->linesize, 0, cropped->height, out->data, out->linesize);
        return out;
    }
    // swscale writes whole blocks past a row's end: scale into a picture of
    // its own and copy only the placed rectangle, so the bars stay black.
    FramePtr placed = makePicture(place.dstW, place.dstH);
    sws_scale(sws, cropped->data, cropped->linesize, 0, cropped->height, placed->data, placed->linesize);
    fillBlack(out.get());
    // The bars are painted black before the placed picture is copied over its rectangle.
    copyInto(placed.get(), out.get(), place.dstX, place.dstY);
    return out;
}

}  // namespace engine
