// How a save brings each video clip's pictures into the movie: copied
// unchanged where the clip already is what the output needs (only the
// stretches around its trims and the transition are encoded), otherwise
// rendered and encoded like everything else.
#pragma once

#include "engine/Timeline.h"

#include <string>
#include <vector>

namespace engine {

// One line per video clip, in track order: "copied ..." or "re-encoded: why".
// Reads the clips' files (without decoding them). Throws EngineError when
// the output's file type is unknown.
std::vector<std::string> smartSaveChoices(const Timeline& timeline, const std::string& outputPath);

// One phrase per video clip on its sound: "sound: N frames copied
// unchanged" or "sound re-encoded: why". The save adds it to the clip's line.
std::vector<std::string> smartSaveSoundChoices(const Timeline& timeline, const std::string& outputPath);

}  // namespace engine
