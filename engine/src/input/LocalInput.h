// Opening a user's file with libavformat as a local file and nothing else:
// the path never reaches FFmpeg's URL or protocol parsing.
#pragma once

#include "common/AbortFlag.h"
#include "common/FfmpegRaii.h"
#include "engine/EngineError.h"

#include <chrono>
#include <optional>
#include <string>

namespace engine {

// Reading a file's headers for a probe or a check may not stall the caller
// (often the GUI thread) for ever: a file on a hung share gives up.
constexpr std::chrono::seconds kHeaderReadLimit{10};

// "file:" + the absolute form of path, for avio/avformat calls.
std::string localFileUrl(const std::string& path);

// How much of a file to read before answering.
enum class StreamInfo {
    Full,             // decode the first packets of every stream (what playing needs)
    HeadersIfEnough,  // stop at the headers when they already give size, rate and length
    HeadersOnly       // never decode: streams a header does not name appear as their packets are read
};

// Opens and reads stream info. Throws EngineError naming the file.
// abort may be null.
InputContextPtr openLocalInput(const std::string& path, const AbortFlag* abort = nullptr,
                               StreamInfo depth = StreamInfo::Full);

// Why reading the file behind `io` stopped short (it failed, or the file was
// cut or overwritten since openLocalInput opened it): a failed read looks
// like the end of the file to the demuxer. The error says "Cannot read" and
// names `path`; nothing when nothing failed or io is not one openLocalInput made.
std::optional<EngineError> localReadFailure(const AVIOContext* io, const std::string& path);

// Why a file read from stopped being trustworthy: cut shorter, or rewritten
// in place. Shared by the reader that notices it and the save that reports it.
std::string changedWhileReadReason(bool shorter);

}  // namespace engine
