#include "engine/EngineError.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstring>

namespace engine {

namespace {

// FFmpeg's own texts speak to its developers ("patches welcome"); a user
// is told what is wrong with the file and what helps.
std::string plainReason(int averror) {
    switch (averror) {
    case AVERROR_INVALIDDATA: return "it is damaged, or not a movie, sound or picture this program can read";
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS):
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND: return "its format or codec is not supported; convert it to a common format first";
    case AVERROR_EOF: return "it ends before its data does (the file is cut short)";
    case AVERROR(ENOMEM): return "out of memory";
    case AVERROR(EIO): return "the disk reported an error while reading it (input/output error)";
    default: break;
    }
    // The system's own words for its errors ("Permission denied") are plain.
    if (averror < 0 && -averror < 4096) return std::strerror(-averror);
    return "it cannot be read (error code " + std::to_string(averror) + ")";
}

// The kind of failure plainReason tells.
ErrorKind plainKind(int averror) {
    switch (averror) {
    case AVERROR_INVALIDDATA:
    case AVERROR_EOF: return ErrorKind::InvalidInput;
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS):
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND: return ErrorKind::Unsupported;
    case AVERROR(ENOMEM): return ErrorKind::Processing;
    default: return ErrorKind::Io;
    }
}

}  // namespace

EngineError stoppedError() { return EngineError(ErrorKind::Stopped, "Stopped"); }

EngineError carriedError(const std::exception& error) {
    if (const auto* engineError = dynamic_cast<const EngineError*>(&error)) return *engineError;
    return EngineError(error.what());
}

std::string averrorText(int averror, const std::string& what) { return what + ": " + plainReason(averror); }

EngineError fileError(int averror, const std::string& what, const std::string& path) {
    return EngineError(plainKind(averror), averrorText(averror, what), path);
}

}  // namespace engine
