// Joining HEVC clips as HEVC: when a save takes that path, which of the
// clips' parameter sets the movie declares beside the encoded stretches',
// and what a copied packet needs before it goes into the movie.
#pragma once

#include "bitstream/HevcUnits.h"
#include "common/FfmpegRaii.h"
#include "engine/Timeline.h"
#include "output/OutputProfile.h"
#include "smart/SmartPlan.h"

#include <string>
#include <vector>

namespace engine {

struct SmartSetup;
struct SourceScan;

// `profile` with libx265 for the pictures when every video clip is HEVC
// and the container is .mp4 or .mkv (or .mov when the output settings ask
// for HEVC there), so the clips can be copied; otherwise
// `profile` as it is.
OutputProfile smartOutputProfile(const Timeline& timeline, OutputProfile profile);

// Whether the output takes a clip's pixel format as its own (4:2:0, 8 or 10 bits).
bool hevcOutputFormat(const std::string& pixelFormat);

// After the clips are scanned and refused where they must be: refuses the
// clips whose parameter sets clash with an earlier copied clip's, chooses
// the encoded stretches' ids, profile and level, and makes the plan.
void prepareHevcJoin(SmartSetup& setup, PlanInput& in);

// Adds `from` to `into`; false when a set of the same kind and id holds something else.
bool mergeHevcSets(const hevc::ParameterSets& from, hevc::ParameterSets& into);

// A copied packet with 4-byte lengths; the first of a copied run with its
// CRA made a BLA. Null when the packet goes in as it is.
PacketPtr hevcCopiedPacket(const AVPacket* packet, int lengthSize, bool firstOfRun);

}  // namespace engine
