// Turns parsed options into a complete composition: every default filled
// the way the compose page's browse fills it, then fed to an engine Timeline.
#pragma once

#include "JoinOptions.h"

#include "engine/Probe.h"
#include "engine/Timeline.h"
#include "engine/Transitions.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// A merge that cannot go ahead (missing file, refused clip, ...); one line.
class JoinError : public std::runtime_error {
public:
    explicit JoinError(const std::string& message) : std::runtime_error(message) {}
};

struct PlannedClip {
    std::string label;  // "first video", "second audio", ... for messages
    std::string path;
    double start = 0.0;
    double end = 0.0;
};

struct JoinPlan {
    std::vector<PlannedClip> video;  // in track order
    std::vector<PlannedClip> audio;  // audio[k] plays under video[k]; an empty path is a silent slot
    std::optional<engine::TransitionSpec> transition;
    int width = 0;
    int height = 0;
    engine::FrameRate frameRate;
    engine::ResizeMode resize = engine::ResizeMode::Stretch;
    bool reencode = false;
    bool hevcInMov = false;
    std::string output;
};

using ProbeFunction = std::function<engine::MediaInfo(const std::string& path)>;

// Fills the defaults from probes. Throws JoinError, or the probe's own error
// (engine::EngineError) for a file that is not media.
JoinPlan makePlan(const JoinOptions& options, const ProbeFunction& probe,
                  const std::vector<engine::TransitionInfo>& transitions);

// Index of a transition given by index, readable name or xfade name (case
// does not matter). Throws JoinError.
int findTransition(const std::string& text, const std::vector<engine::TransitionInfo>& transitions);

// Feeds the plan to a timeline. Throws JoinError naming a refused clip.
engine::Timeline makeTimeline(const JoinPlan& plan);

// Half-up to two decimals, as the page rounds every probe result.
double roundToHundredths(double value);

}  // namespace cli
