// Reads an HEVC clip's packets for a smart save: where a copy can start
// (an IDR, CRA or BLA picture whose leading pictures alone are shown
// before it), where it can stop, and its parameter sets.
#pragma once

#include "smart/SourceScan.h"

struct AVFormatContext;

namespace engine {

// Fills `scan` from the packets of its stream in `input`; faults that rule
// out copying land in scan.facts.streamProblem. Throws EngineError when
// the file cannot be read.
void scanHevcPackets(const VideoClip& clip, AVFormatContext* input, SourceScan& scan, const AbortFlag* abort);

// The pictures of IRAPs a copy can start at, `packets` in decode order: all
// decoded before it are shown before it, and all decoded after it and shown
// before it are its own leading pictures, which the copy leaves out.
std::vector<int64_t> findHevcCutPoints(const std::vector<ScannedPacket>& packets);

}  // namespace engine
