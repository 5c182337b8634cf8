// The settings every picture encoder of a save starts from, for the full
// save's encoder and a smart save's stretch encoder alike.
#pragma once

#include "common/FfmpegRaii.h"
#include "output/OutputProfile.h"

namespace engine {

// How good the pictures are: a fixed quantiser (the MPEG family) or x264's
// and x265's CRF at their veryfast preset, each where it is above 0.
struct VideoQuality {
    int quantiser = 0;
    int crf = 0;
};

// The output's size and rate in `format`, square pixels, as many threads
// as the encoder chooses, `quality`, and MPEG-2's largest main-profile
// buffer (see kMpeg2BufferBits). Options go into `options`.
void setUpVideoEncoder(AVCodecContext* encoder, const OutputProfile& profile, AVPixelFormat format,
                       VideoQuality quality, Options& options);

}  // namespace engine
