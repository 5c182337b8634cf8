// Encodes one stretch of a smart save's pictures as closed GOPs that join
// copied pictures. H.264: its SPS and PPS take an id of their own, so the
// decoder tells them apart from the copied clips' sets in the same avcC.
// MPEG-2 and MPEG-4 Part 2: each GOP starts with the encoder's sequence
// header or VOL, which must equal the copied pictures' in what decoding needs.
#pragma once

#include "bitstream/H264Units.h"
#include "bitstream/HevcUnits.h"
#include "common/FfmpegRaii.h"
#include "output/OutputProfile.h"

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
    // HEVC: the stretches' VPS id (their SPS and PPS take parameterSetId),
    // and the copied clips' 8 or 10 bits. profileName is "main" or "main10",
    // level general_level_idc.
    int vpsId = 0;
    int bitDepth = 8;
    std::string x265Tools;  // HEVC: x265 parameters for the copied clips' block sizes and filters
};

class StretchEncoder {
public:
    // Throws EngineError, SeamError when the H.264 sets do not take parameterSetId.
    StretchEncoder(const OutputProfile& profile, const StretchSettings& settings, const std::string& shownName);

    const h264::ParameterSets& sets() const { return sets_; }
    const hevc::ParameterSets& hevcSets() const { return hevcSets_; }
    // How many pictures a packet may be decoded ahead of its showing.
    int reorderDelay() const { return context_->has_b_frames; }

    // Sends a picture, or null to drain. Each packet reaches `sink` with
    // the picture's pts; H.264 and HEVC packets with 4-byte NAL lengths.
    void encode(AVFrame* picture, const std::function<void(AVPacket*)>& sink);

    // The first packet this encoder makes of a grey picture: its headers
    // are those every encoded GOP starts with.
    static std::vector<uint8_t> firstPacket(const OutputProfile& profile, const StretchSettings& settings);

private:
    std::string shownName_;
    bool h264_ = false;
    bool hevc_ = false;
    int ppsId_ = 0;
    CodecContextPtr context_;
    PacketPtr packet_;
    h264::ParameterSets sets_;
    hevc::ParameterSets hevcSets_;
    SwsPtr toTenBits_;  // the renderer's 8-bit pictures for a 10-bit stretch
    FramePtr tenBit_;

    void openHevc(const StretchSettings& settings, Options& options);
    void takeHevcSets(const StretchSettings& settings);
    void sendHevc(const std::function<void(AVPacket*)>& sink);
    void sendFramed(const h264::Bytes& framed, const std::function<void(AVPacket*)>& sink);
    AVFrame* inEncoderFormat(AVFrame* picture);
};

}  // namespace engine
