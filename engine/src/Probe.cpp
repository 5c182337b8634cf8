/*
 * Opens a media file with a bounded header read and reports whether it holds picture and sound,
 * the picture's shown size, whether it is a still, its frame rate and its length in seconds. Width
 * and height trade places for quarter-turn rotations. The length comes from the container, or else
 * from the longest stream.
 */
#include "engine/Probe.h"

#include "LocalInput.h"
#include "engine/EngineError.h"

namespace engine {

namespace {

double seconds(int64_t value, AVRational timeBase) {
    // A missing timestamp counts as zero seconds rather than a huge negative value; otherwise, for
    // example, 90000 ticks at a 1/90000 time base give 1.0 second.
    return value == AV_NOPTS_VALUE ? 0.0 : value * av_q2d(timeBase);
}

double streamRate(const AVStream* stream) {
    // The average rate is tried first, then the base rate; a rate with a zero or negative term is
    // skipped, and 0.0 means neither was usable.
    for (AVRational r : {stream->avg_frame_rate, stream->r_frame_rate})
        if (r.num > 0 && r.den > 0) return av_q2d(r);
    return 0.0;
}

}  // namespace

MediaInfo probeMedia(const std::string& path) {
    const AbortFlag limit(kHeaderReadLimit);  // outlives input, which calls it
    InputContextPtr input = openLocalInput(path, &limit, StreamInfo::HeadersIfEnough);
    MediaInfo info;
    int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    info.hasAudio = audio >= 0;
    if (video >= 0) {
        const AVStream* stream = input->streams[video];
        info.hasVideo = true;
        info.width = stream->codecpar->width;
        info.height = stream->codecpar->height;
        // A rotation that leaves 90 after modulo 180, such as 270, turns a 1920x1080 picture into
        // 1080x1920 as shown.
        if (streamRotation(stream) % 180 == 90) std::swap(info.width, info.height);
        info.isStill = isStillPicture(input.get(), stream);
        if (!info.isStill) info.frameRate = streamRate(stream);
    }
    if (!info.hasVideo && !info.hasAudio) throw EngineError("Cannot open " + path + ": no picture or sound in it");
    if (!info.isStill) {
        info.duration = seconds(input->duration, AV_TIME_BASE_Q);
        // Only when the container gives no positive length is the longest stream duration used; it
        // stays 0.0 when no stream knows its own.
        if (info.duration <= 0.0) {
            for (unsigned i = 0; i < input->nb_streams; ++i)
                info.duration = std::max(info.duration,
                                         seconds(input->streams[i]->duration, input->streams[i]->time_base));
        }
    }
    return info;
}

}  // namespace engine
