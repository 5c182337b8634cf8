#include "engine/LibraryLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdlib>

namespace engine {

void quietLibraryLog() {
    const char* wanted = std::getenv("SPLICORA_FFMPEG_LOG");
    if (wanted && *wanted && *wanted != '0') return;
    av_log_set_level(AV_LOG_QUIET);
}

}  // namespace engine
