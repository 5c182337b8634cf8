// Encodes one stretch of a smart save's pictures as closed GOPs that join
// copied pictures. H.264: its SPS and PPS take an id of their own, so the
// decoder tells them apart from the copied clips' sets in the same avcC.
// MPEG-2 and MPEG-4 Part 2: each GOP starts with the encoder's sequence
// header or VOL, which must equal the copied pictures' in what decoding needs.
#pragma once

#include "FfmpegRaii.h"
#include "H264Units.h"
#include "OutputProfile.h"

#include <functional>
#include <string>
#include <vector>

namespace engine {

struct StretchSettings {
    int parameterSetId = 0;   // H.264
    std::string profileName;  // H.264: x264's "baseline", "main" or "high"
    int level = 0;            // H.264: 0 leaves it to x264
    bool lowDelay = true;     // MPEG-2: the low-delay flag the copied pictures carry
    // H.264: the copied clips' decoded picture buffer and reorder depth,
    // which the stretches' SPS must state alike; 0 and -1 leave them to x264.
    int dpbFrames = 0;
    int reorderFrames = -1;
};

class StretchEncoder {
public:
    // Throws EngineError, SeamError when the H.264 sets do not take parameterSetId.
    StretchEncoder(const OutputProfile& profile, const StretchSettings& settings, const std::string& shownName);

    const h264::ParameterSets& sets() const { return sets_; }
    // How many pictures a packet may be decoded ahead of its showing.
    int reorderDelay() const { return context_->has_b_frames; }

    // Sends a picture, or null to drain. Each packet reaches `sink` with
    // the picture's pts; H.264 packets with 4-byte NAL lengths.
    void encode(AVFrame* picture, const std::function<void(AVPacket*)>& sink);

    // The first packet this encoder makes of a grey picture: its headers
    // are those every encoded GOP starts with.
    static std::vector<uint8_t> firstPacket(const OutputProfile& profile, const StretchSettings& settings);

private:
    std::string shownName_;
    bool h264_ = false;
    CodecContextPtr context_;
    PacketPtr packet_;
    h264::ParameterSets sets_;
};

}  // namespace engine
