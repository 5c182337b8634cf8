// Encodes one stretch of a smart save's pictures as closed GOPs that join
// copied H.264 pictures: its SPS and PPS take an id of their own, so the
// decoder tells them apart from the copied clips' sets in the same avcC.
#pragma once

#include "FfmpegRaii.h"
#include "H264Units.h"
#include "OutputProfile.h"

#include <functional>
#include <string>

namespace engine {

class StretchEncoder {
public:
    // profileName: x264's "baseline", "main" or "high"; level 0 leaves it to x264.
    // Throws EngineError, SeamError when the sets do not take parameterSetId.
    StretchEncoder(const OutputProfile& profile, int parameterSetId, const std::string& profileName, int level,
                   const std::string& shownName);

    const h264::ParameterSets& sets() const { return sets_; }
    // How many pictures a packet may be decoded ahead of its showing.
    int reorderDelay() const { return context_->has_b_frames; }

    // Sends a picture (pts = its index in the stretch), or null to drain.
    // Each packet reaches `sink` with 4-byte NAL lengths and pts in pictures.
    void encode(const AVFrame* picture, const std::function<void(AVPacket*)>& sink);

private:
    std::string shownName_;
    CodecContextPtr context_;
    PacketPtr packet_;
    h264::ParameterSets sets_;
};

}  // namespace engine
