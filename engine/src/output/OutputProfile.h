// What a save writes: container, codecs and their settings, chosen from the
// output file's extension and the output settings.
#pragma once

#include "engine/Timeline.h"
#include "timeline/PictureGrid.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <string>

struct AVCodec;

namespace engine {

struct OutputProfile {
    std::string muxer;          // libavformat's name: "avi", "vob", "asf", "mov", "mp4", "matroska"
    std::string videoEncoder;   // "mpeg4", "mpeg2video", "wmv2", "libx264"
    std::string audioEncoder;   // "libmp3lame", "mp2", "wmav2", "aac"
    int quantiser = 0;          // fixed quantiser, or 0
    int crf = 0;                // H.264 quality, or 0
    int audioBitRate = 0;       // bits per second
    int width = 0, height = 0;  // even
    AVRational frameRate{0, 1};
    int sampleRate = 48000;
    int channels = 2;
};

// The output's picture quality: x264's CRF, the other encoders' fixed quantiser.
constexpr int kDefaultCrf = 23;
constexpr int kDefaultQuantiser = 3;

// A fixed quantiser has no rate limit: MPEG-2 is given the largest buffer
// its main profile allows, and the program stream muxer is told so, so it
// does not underflow.
constexpr int kMpeg2BufferBits = 9781248;
constexpr int kMpeg2MaxRate = 80000000;

// The container for a path's extension ("mpeg" for an MPEG program
// stream), or empty when unknown.
std::string muxerForPath(const std::string& path);

// Throws EngineError when the extension is unknown.
OutputProfile chooseProfile(const std::string& path, const OutputSettings& settings);

// The encoder `name` (one of a profile's), for saving `shownName`; throws
// EngineError (Unsupported) when this FFmpeg lacks it.
const AVCodec* profileEncoder(const std::string& name, const std::string& shownName);

}  // namespace engine
