// Quick facts about a media file, read from its headers (no full decode).
#pragma once

#include <string>

namespace engine {

struct MediaInfo {
    double duration = 0.0;   // seconds; 0 for a still image
    int width = 0;           // first video stream, after rotation; 0 when none
    int height = 0;
    double frameRate = 0.0;  // frames per second; 0 when the file gives none
    bool hasVideo = false;
    bool hasAudio = false;
    bool isStill = false;    // a single picture (JPEG, PNG, BMP, GIF, ...)
};

// Throws EngineError with a readable text (naming the file) when the path is
// not a local file that opens as media.
MediaInfo probeMedia(const std::string& path);

}  // namespace engine
