#include "engine/Probe.h"

#include "engine/EngineError.h"
#include "input/Decoding.h"
#include "input/LocalInput.h"
#include "input/MediaLength.h"
#include "input/Orientation.h"
#include "input/StillPicture.h"

#include <algorithm>
#include <vector>

namespace engine {

namespace {

// A clip that is not a still never reports less than this, so callers that
// keep two decimals never take a few milliseconds of movie for a still.
constexpr double kShortestClip = 0.01;

FrameRate streamRate(const AVStream* stream) {
    for (AVRational r : {stream->avg_frame_rate, stream->r_frame_rate})
        if (r.num > 0 && r.den > 0) return FrameRate(r.num, r.den);
    return {};
}

// A stream the engine can decode: a known codec with a decoder, and a size
// or a sample format. Noise and broken headers give streams without them.
// A still's size is settled by decoding it (see stillOrientation).
bool usable(const AVFormatContext* input, const AVStream* stream) {
    const AVCodecParameters* par = stream->codecpar;
    if (par->codec_id == AV_CODEC_ID_NONE || !avcodec_find_decoder(par->codec_id)) return false;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO)
        return (par->width > 0 && par->height > 0) || isStillPicture(input, stream);
    return par->sample_rate > 0 && par->ch_layout.nb_channels > 0;
}

// The first picture of a still, decoded: it proves the file is a picture
// and carries the photo's orientation. Throws EngineError, with the text a
// decode of the still would give later (a header without a usable size:
// "picture size not supported").
Orientation stillOrientation(AVFormatContext* input, int index, const std::string& path, const AbortFlag* abort) {
    CodecContextPtr decoder = openDecoder(input, index, path);
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    if (!packet || !frame) throw EngineError("Out of memory");
    bool inputDone = false;
    for (;;) {
        int err = avcodec_receive_frame(decoder.get(), frame.get());
        if (err >= 0) return pictureOrientation(frame.get());
        if (err == AVERROR_EOF || (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_INVALIDDATA))
            throw EngineError(ErrorKind::InvalidInput,
                              "Cannot open " + path + ": it holds no picture that can be decoded", path);
        feedDecoder(input, decoder.get(), packet.get(), index, inputDone, abort, path, "Cannot decode ");
    }
}

}  // namespace

MediaInfo probeMedia(const std::string& path) {
    const AbortFlag limit(kHeaderReadLimit);  // outlives input, which calls it
    InputContextPtr input = openLocalInput(path, &limit, StreamInfo::HeadersIfEnough);
    MediaInfo info;
    int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A song's cover picture is no picture track: the file is a sound.
    if (video >= 0 && (input->streams[video]->disposition & AV_DISPOSITION_ATTACHED_PIC)) video = -1;
    if (video >= 0 && !usable(input.get(), input->streams[video])) {
        info.pictureUnreadable = true;
        video = -1;
    }
    if (audio >= 0 && !usable(input.get(), input->streams[audio])) audio = -1;
    if (video < 0 && audio < 0)
        throw EngineError(ErrorKind::InvalidInput,
                          "Cannot open " + path + ": no picture or sound in it that can be read", path);
    info.hasAudio = audio >= 0;
    if (video >= 0) {
        const AVStream* stream = input->streams[video];
        info.hasVideo = true;
        info.width = stream->codecpar->width;
        info.height = stream->codecpar->height;
        int rotation = streamRotation(stream);
        info.isStill = isStillPicture(input.get(), stream);
        if (info.isStill) rotation = (rotation + stillOrientation(input.get(), video, path, &limit).rotation) % 360;
        if (rotation % 180 == 90) std::swap(info.width, info.height);
        if (!info.isStill) info.frameRate = streamRate(stream);
    }
    if (!info.isStill) {
        std::vector<int> streams;
        for (int i : {video, audio})
            if (i >= 0) streams.push_back(i);
        const double length = mediaLength(input.get(), streams);
        info.lengthKnown = length > 0.0;
        info.duration = info.lengthKnown ? std::max(kShortestClip, length) : 0.0;
    }
    return info;
}

}  // namespace engine
