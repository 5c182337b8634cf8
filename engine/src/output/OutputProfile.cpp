/*
 * Maps an output path's extension, in any letter case, to a libavformat muxer name, then to a
 * fixed pair of video and audio encoders with default quality, audio bit rate, even size and frame
 * rate. profileEncoder looks one of those encoder names up for the caller. chooseProfile throws
 * before setting anything else when the extension is unknown.
 */
#include "output/OutputProfile.h"

#include "engine/EngineError.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

namespace engine {

std::string muxerForPath(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // Going through unsigned char keeps tolower defined for bytes above 127, so ".MKV" and ".mkv"
    // both give "matroska".
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".avi") return "avi";
    if (ext == ".mpg" || ext == ".mpeg") return "mpeg";
    if (ext == ".wmv" || ext == ".asf") return "asf";
    if (ext == ".mov") return "mov";
    if (ext == ".mp4") return "mp4";
    if (ext == ".mkv") return "matroska";
    // An empty name is how chooseProfile spots an unknown extension; a path with no extension ends
    // here too.
    return {};
}

OutputProfile chooseProfile(const std::string& path, const OutputSettings& settings) {
    OutputProfile p;
    p.muxer = muxerForPath(path);
    if (p.muxer.empty())
        throw EngineError(ErrorKind::InvalidInput,
                          "Cannot save " + path + ": unknown file type (use .avi, .mpg, .wmv, .mov, .mp4 or .mkv)",
                          path);
    if (p.muxer == "avi") {
        p.videoEncoder = "mpeg4";
        p.audioEncoder = "libmp3lame";
    } else if (p.muxer == "mpeg") {
        // libavformat's "mpeg" muxer writes MPEG-1 system packs; players and
        // authoring tools expect MPEG-2 video in an MPEG-2 program stream.
        p.muxer = "vob";
        p.videoEncoder = "mpeg2video";
        p.audioEncoder = "mp2";
    } else if (p.muxer == "asf") {
        p.videoEncoder = "wmv2";
        p.audioEncoder = "wmav2";
    } else {
        p.videoEncoder = "libx264";
        p.audioEncoder = "aac";
    }
    // Exactly one of crf and quantiser ends up non-zero: libx264 gets CRF 23, and every other
    // encoder gets fixed quantiser 3.
    if (p.videoEncoder == "libx264") p.crf = kDefaultCrf;
    else p.quantiser = kDefaultQuantiser;
    // aac gets 160000 bits per second; libmp3lame, mp2 and wmav2 get 192000.
    p.audioBitRate = p.audioEncoder == "aac" ? 160000 : 192000;
    p.width = evenOutputSide(settings.width);
    p.height = evenOutputSide(settings.height);
    p.frameRate = outputFrameRate(settings.frameRate, p.videoEncoder == "mpeg2video");
    // Otherwise the struct's 48000 Hz stereo stands. Here audioOptionC 0 gives mono and any other
    // value gives stereo, and a rate of 0 or less falls back to 48000.
    if (settings.format == 10) {
        p.channels = settings.audioOptionC == 0 ? 1 : 2;
        p.sampleRate = settings.audioSampleRate > 0 ? settings.audioSampleRate : 48000;
    }
    return p;
}

const AVCodec* profileEncoder(const std::string& name, const std::string& shownName) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    // A null result from the lookup becomes an Unsupported error naming the encoder.
    if (!codec)
        throw EngineError(ErrorKind::Unsupported, "Cannot save " + shownName + ": the " + name + " encoder is missing",
                          shownName);
    return codec;
}

}  // namespace engine
