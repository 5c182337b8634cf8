/*
 * Fills an encoder context from the output profile before it is opened: size, pixel format, square
 * pixels, the frame rate with its inverse as time base (25/1 gives 1/25), automatic threads, then
 * the quality chosen.
 */
#include "output/VideoEncoderSetup.h"

#include <string>

namespace engine {

void setUpVideoEncoder(AVCodecContext* encoder, const OutputProfile& profile, AVPixelFormat format,
                       VideoQuality quality, Options& options) {
    encoder->width = profile.width;
    encoder->height = profile.height;
    encoder->pix_fmt = format;
    encoder->sample_aspect_ratio = AVRational{1, 1};
    encoder->framerate = profile.frameRate;
    encoder->time_base = av_inv_q(profile.frameRate);
    encoder->thread_count = 0;
    if (quality.quantiser > 0) {
        encoder->flags |= AV_CODEC_FLAG_QSCALE;
        // FF_QP2LAMBDA scales a quantiser to the lambda units global_quality is measured in.
        encoder->global_quality = FF_QP2LAMBDA * quality.quantiser;
    }
    if (profile.videoEncoder == "mpeg2video") {
        encoder->rc_buffer_size = kMpeg2BufferBits;
        encoder->rc_max_rate = kMpeg2MaxRate;
    }
    if (quality.crf > 0) {
        options.set("preset", "veryfast");
        options.set("crf", std::to_string(quality.crf).c_str());
    }
}

}  // namespace engine
