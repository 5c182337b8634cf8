// Quick facts about a media file, read from its headers (no full decode).
#pragma once

#include "engine/FrameRate.h"

#include <string>

namespace engine {

struct MediaInfo {
    double duration = 0.0;  // seconds; 0 for a still image
    int width = 0;          // first video stream, after rotation; 0 when none
    int height = 0;
    FrameRate frameRate;  // the file's own, exact; invalid when the file gives none
    bool hasVideo = false;
    bool hasAudio = false;
    bool isStill = false;  // a single picture (JPEG, PNG, BMP, GIF, ...)
    // False for a movie or sound that gives no length, no times and no
    // pictures to count: duration is then 0, and its end must be given.
    bool lengthKnown = true;
    // The file has a picture track that cannot be decoded (damaged, or a
    // codec without a decoder here); hasVideo is false then.
    bool pictureUnreadable = false;
};

// Throws EngineError with a readable text (naming the file) when the path is
// not a local file that opens as media.
MediaInfo probeMedia(const std::string& path);

}  // namespace engine
