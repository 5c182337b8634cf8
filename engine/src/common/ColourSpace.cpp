/*
 * Settles which YUV matrix and range each decoded picture uses and hands that pair to swscale for
 * a conversion. It also tags output pictures, encoders and stream parameters the same way. The
 * output takes its matrix from matrixForLines, primaries and transfer to match, and limited range.
 * An input picture takes its matrix and range from its tags and pixel format, and failing those,
 * its matrix from its height.
 */
#include "common/ColourSpace.h"

#include "engine/EngineError.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace engine {

namespace {

constexpr int kHdLines = 720;

bool hasFlag(AVPixelFormat format, uint64_t flag) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    return desc && (desc->flags & flag);
}

// Grey pictures (PNG, TIFF) use the whole range unless tagged otherwise.
bool isGrey(AVPixelFormat format) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    // One or two components (grey, or grey with alpha) that are not a palette count as grey.
    return desc && desc->nb_components <= 2 && !(desc->flags & AV_PIX_FMT_FLAG_PAL);
}

// The YUVJ formats are full range whatever the tag says.
bool isJpegFormat(AVPixelFormat format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return false;
    }
}

// swscale's coefficient tables are numbered like AVColorSpace.
int swsMatrix(AVColorSpace matrix) {
    // Unlisted matrices, BT.470BG and SMPTE 170M among them, fall to the BT.601 table.
    switch (matrix) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_ITU601;
    }
}

bool isKnownMatrix(AVColorSpace matrix) {
    switch (matrix) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return true;
    default: return false;
    }
}

// BT.470BG and SMPTE 170M share one matrix: compare them as one.
AVColorSpace canonical(AVColorSpace matrix) { return matrix == AVCOL_SPC_BT470BG ? AVCOL_SPC_SMPTE170M : matrix; }

}  // namespace

// 720 lines or more gives BT.709; 576 lines gives SMPTE 170M.
AVColorSpace matrixForLines(int lines) { return lines >= kHdLines ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M; }

namespace {

// What the output's pictures are tagged with: BT.709 throughout, or BT.601.
struct OutputTags {
    AVColorSpace matrix;
    AVColorPrimaries primaries;
    AVColorTransferCharacteristic transfer;
};

OutputTags outputTags(int height) {
    const AVColorSpace matrix = matrixForLines(height);
    const bool hd = matrix == AVCOL_SPC_BT709;
    return {matrix, hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M, hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M};
}

// AVFrame and AVCodecContext name their colour fields alike.
template <typename Tagged>
void tagColourFields(Tagged* target, int height) {
    const OutputTags tags = outputTags(height);
    target->colorspace = tags.matrix;
    target->color_primaries = tags.primaries;
    target->color_trc = tags.transfer;
    target->color_range = AVCOL_RANGE_MPEG;
}

}  // namespace

ColourSpace outputColour(int height) { return ColourSpace{matrixForLines(height), false}; }

ColourSpace pictureColour(const AVFrame* picture, int lines, const ColourSpace& output) {
    const auto format = static_cast<AVPixelFormat>(picture->format);
    // RGB and palette pictures have no matrix.
    if (hasFlag(format, AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) return ColourSpace{output.matrix, true};
    ColourSpace c;
    // An unknown or unspecified matrix falls back to the height. BT.470BG is stored as SMPTE 170M,
    // so the two compare equal.
    c.matrix = isKnownMatrix(picture->colorspace) ? canonical(picture->colorspace) : matrixForLines(lines);
    // Full range for a YUVJ format, a JPEG-range tag, or a grey picture whose range is anything
    // but MPEG, unspecified included.
    c.fullRange = isJpegFormat(format) || picture->color_range == AVCOL_RANGE_JPEG ||
                  (isGrey(format) && picture->color_range != AVCOL_RANGE_MPEG);
    return c;
}

void setConversionColour(SwsContext* sws, const ColourSpace& from, const ColourSpace& to) {
    int err =
        sws_setColorspaceDetails(sws, sws_getCoefficients(swsMatrix(from.matrix)), from.fullRange ? 1 : 0,
                                 sws_getCoefficients(swsMatrix(to.matrix)), to.fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
    if (err < 0) throw EngineError(ErrorKind::Unsupported, "Cannot convert the colours of a picture");
}

void tagOutputPicture(AVFrame* picture, int height) { tagColourFields(picture, height); }

void tagOutputEncoder(AVCodecContext* encoder, int height) { tagColourFields(encoder, height); }

// AVCodecParameters names its matrix field color_space rather than colorspace, so tagColourFields
// cannot serve it.
void tagOutputParameters(AVCodecParameters* stream, int height) {
    const OutputTags tags = outputTags(height);
    stream->color_range = AVCOL_RANGE_MPEG;
    stream->color_space = tags.matrix;
    stream->color_primaries = tags.primaries;
    stream->color_trc = tags.transfer;
}

}  // namespace engine
