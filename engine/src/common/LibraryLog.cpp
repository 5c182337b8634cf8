#include "engine/LibraryLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdlib>

namespace engine {

namespace {

void dropMessage(void*, int, const char*, va_list) {}

}  // namespace

void quietLibraryLog() {
    const char* wanted = std::getenv("SPLICORA_FFMPEG_LOG");
    if (wanted && *wanted && *wanted != '0') return;
    // Through FFmpeg's own log only: stderr stays open for everything else.
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(dropMessage);
}

}  // namespace engine
