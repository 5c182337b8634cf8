// splicora-join --probe: prints what the engine reads from a file's headers.
#pragma once

#include "ExitStatus.h"

#include <string>

namespace cli {

// "duration S", "width W", "height H", "frame_rate R", one a line on stdout.
// Throws engine::EngineError for a file that is not media.
Outcome runProbe(const std::string& path);

}  // namespace cli
