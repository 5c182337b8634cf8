/*
 * Formats an FFmpeg error code as "what: reason", or as "what: error N" when av_strerror has no
 * text for it.
 */
#include "engine/EngineError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace engine {

std::string averrorText(int averror, const std::string& what) {
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(averror, reason, sizeof reason) < 0)
        return what + ": error " + std::to_string(averror);
    return what + ": " + reason;
}

}  // namespace engine
