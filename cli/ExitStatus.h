// How splicora-join ends: its exit codes, the one line on stderr that every
// failure gets, and the library chatter kept off that stream.
#pragma once

#include <string>

namespace cli {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;  // as a shell reports a job ended by SIGINT

// What a command ends with; message is empty on success.
struct Outcome {
    int status = kExitDone;
    std::string message;
};

// Prints a failure as "splicora-join: <message>", one line on stderr, and
// returns the exit status.
int finish(Outcome outcome);

// Keeps FFmpeg's own messages (encoder statistics, demuxer warnings) off
// stderr through its log level, so a failure is the only line there.
// stderr itself stays open: a crash or a sanitizer report still shows.
// SPLICORA_JOIN_LOG=1 (or SPLICORA_FFMPEG_LOG=1) in the environment keeps
// FFmpeg's messages.
void quietLibraryMessages();

}  // namespace cli
