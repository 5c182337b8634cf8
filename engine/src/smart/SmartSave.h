// A smart save: the plan made from the timeline and the sources' packets,
// then run by copying packets and encoding the stretches between them, both
// handed to one MovieWriter. The renderer and the preview know nothing of it.
#pragma once

#include "common/AbortFlag.h"
#include "engine/EngineError.h"
#include "engine/Timeline.h"
#include "output/OutputProfile.h"
#include "smart/SmartPlan.h"
#include "smart/SoundPlan.h"
#include "smart/SourceScan.h"

#include <functional>
#include <string>
#include <vector>

namespace engine {

struct SmartSetup {
    SmartPlan plan;
    std::vector<SourceScan> scans;  // one per video clip; empty facts for refused ones
    int parameterSetId = 0;         // the id the encoded stretches' SPS and PPS take
    int copyDelay = 0;              // pictures the copied packets are decoded ahead of showing
    std::string encoderProfile;     // x264's or x265's profile name matching the copied pictures
    int encoderLevel = 0;
    bool lowDelay = true;  // MPEG-2: the copied pictures' low-delay flag, which the stretches take
    int dpbFrames = 0;     // H.264: the copied clips' picture buffer, which the stretches state too
    int reorderFrames = -1;
    SoundPlan sound;                      // empty when the sound is encoded whole
    std::vector<std::string> soundPaths;  // by video clip: the file its copied sound frames come from
    int vpsId = 0;                        // HEVC: the encoded stretches' VPS id
    int bitDepth = 8;                     // HEVC: the copied clips' and so the movie's
    std::string x265Tools;                // HEVC: the copied clips' block sizes and loop filter, for x265
};

// One line per video clip: "copied ..." or "re-encoded: why".
std::vector<std::string> pathLines(const SmartPlan& plan);
// The same with what became of each clip's sound.
std::vector<std::string> pathLines(const SmartSetup& setup);
std::vector<std::string> allReencoded(const Timeline& timeline, const std::string& why);
inline constexpr const char* kReencodeAsked = "re-encoding was asked for";

// Never throws for a clip that cannot be copied: it is refused with a reason.
SmartSetup prepareSmartSave(const Timeline& timeline, const OutputProfile& profile, const AbortFlag* abort);

// Writes the movie into `file`. `progress` gets 0..100. Throws EngineError,
// SeamError when a seam cannot be made sound.
void runSmartSave(const SmartSetup& setup, const Timeline& timeline, const OutputProfile& profile,
                  const std::string& file, const std::string& shownName, const AbortFlag* abort,
                  const std::function<void(double)>& progress);

}  // namespace engine
