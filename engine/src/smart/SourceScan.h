// Reads a video clip's file once without decoding it: the facts that decide
// whether its compressed pictures can be copied, and where it can be cut.
#pragma once

#include "bitstream/H264Units.h"
#include "bitstream/HevcUnits.h"
#include "bitstream/MpegUnits.h"
#include "common/AbortFlag.h"
#include "engine/Timeline.h"
#include "smart/SmartPlan.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>
#include <vector>

namespace engine {

struct ScannedPacket {
    int64_t picture = 0;   // its place in showing order, from 0
    int64_t dts = 0;       // in the stream's time base
    bool idr = false;      // a picture nothing before it in decode order is needed for
    int size = 0;          // bytes
    int idrPicId = -1;     // H.264 IDR: the number its slices carry
    bool leading = false;  // HEVC: decoded after its IRAP, shown before it; left out when a copy starts there
};

struct SourceScan {
    StreamFacts facts;
    int stream = -1;
    AVRational timeBase{1, 1};
    int64_t pictures = 0;
    double firstPicture = 0.0;           // seconds from the file's start to its first picture
    std::vector<int64_t> cutPoints;      // pictures of IDRs that close everything before them
    std::vector<int64_t> copyEnds;       // where a copy from a cut point may stop (see PlanClip)
    bool openGops = false;               // see PlanClip
    std::vector<ScannedPacket> packets;  // in decode order
    h264::AvcConfig parameterSets;       // from the avcC and the stream itself
    int profile = 0, level = 0;          // H.264 profile_idc and level_idc
    hevc::HvcConfig hevcSets;            // HEVC: from the hvcC and the stream itself
    // MPEG-2, MPEG-4 Part 2 and H.264 in Matroska: their containers may
    // leave decode times out, so the copier finds packets by counting from
    // the start.
    bool readInOrder = false;
    mpeg::Bytes headers;           // sequence header or VOL to put before a cut that lacks one
    mpeg::Mpeg2Sequence sequence;  // MPEG-2
    mpeg::Bytes vol;               // MPEG-4 Part 2
};

// Within each GOP that starts at a cut point, the pictures where a copy may
// stop: the packets decoded since the cut point are exactly the pictures
// shown before it. `packets` in decode order, `cutPoints` as found in them.
// A GOP's own leading pictures are not counted.
std::vector<int64_t> findCopyEnds(const std::vector<ScannedPacket>& packets, const std::vector<int64_t>& cutPoints);

// Throws EngineError when the file cannot be read at all; faults that only
// rule out copying land in facts.streamProblem. `outputHeight` decides which
// colour matrix the output uses. The packets are read only when the clip's
// codec is `outputCodec` (libavcodec's name), as no other can be copied.
SourceScan scanSource(const VideoClip& clip, int outputHeight, const std::string& outputCodec, const AbortFlag* abort);

}  // namespace engine
