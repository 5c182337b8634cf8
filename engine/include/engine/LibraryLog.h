// FFmpeg's own messages (encoder statistics, demuxer warnings) go to stderr.
// The engine reports what matters through its errors; a program that wants
// the library's chatter set SPLICORA_FFMPEG_LOG=1 in its environment.
#pragma once

namespace engine {

// Keeps FFmpeg quiet unless SPLICORA_FFMPEG_LOG is set. Call once at start-up.
void quietLibraryLog();

}  // namespace engine
