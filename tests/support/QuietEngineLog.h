// Included by tests that run the engine in their own process: FFmpeg's
// messages from the engine (x264's statistics, a damaged clip's decoder
// complaints, lame's queue notes on a stopped save) stay out of the test
// logs, as the program keeps them off stderr. SPLICORA_FFMPEG_LOG=1 shows
// them. The tests' own ffmpeg and ffprobe runs are quieted with -v error.
#pragma once

#include "engine/LibraryLog.h"

namespace testsupport {

inline const bool engineLogQuiet = [] {
    engine::quietLibraryLog();
    return true;
}();

}  // namespace testsupport
