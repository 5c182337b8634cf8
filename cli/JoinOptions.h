// The command line of splicora-join, parsed into plain values. Nothing here
// touches a file: defaults that need a probe are filled by JoinPlan.
#pragma once

#include "engine/FrameRate.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// A command line that cannot be understood; what() is one line for the user.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// One clip as given: a picture (or still) and, separately, its sound.
struct ClipOptions {
    std::optional<std::string> video;
    std::optional<double> from;
    std::optional<double> to;
    std::optional<std::string> audio;
    std::optional<double> audioFrom;
    std::optional<double> audioTo;
};

struct JoinOptions {
    ClipOptions clip[2];
    std::optional<std::string> transition;  // readable name, xfade name or index
    std::optional<double> transitionStart;
    std::optional<double> transitionEnd;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<engine::FrameRate> frameRate;
    std::string resize = "stretch";
    bool reencode = false;   // encode every picture, copy none
    bool hevcInMov = false;  // a .mov of HEVC clips stays HEVC
    std::string output;
};

enum class Command { Help, Version, ListTransitions, Probe, Join };

struct ParsedCommand {
    Command command = Command::Help;
    std::string probePath;  // Command::Probe
    JoinOptions join;       // Command::Join
};

// Accepts "--name value" and "--name=value". Throws UsageError.
ParsedCommand parseCommandLine(const std::vector<std::string>& args);

// "1280x720" -> {1280, 720}; positive sizes only. Throws UsageError.
std::pair<int, int> parseSize(const std::string& text);

// "25", "29.97" or "30000/1001", exactly; 1 to 120 frames a second.
// Throws UsageError.
engine::FrameRate parseFrameRate(const std::string& text);

// A finite decimal number, all of the text, at most 24 hours either way.
// Throws UsageError naming `option`.
double parseSeconds(const std::string& text, const std::string& option);

const char* usageText();

// "splicora-join <version>" and a newline: the version of the build.
const char* versionText();

}  // namespace cli
