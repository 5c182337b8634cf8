// Encodes pictures and sound and writes them into one movie file.
#pragma once

#include "common/AbortFlag.h"
#include "common/FfmpegRaii.h"
#include "engine/EngineError.h"
#include "output/GroupEncoder.h"
#include "output/OutputProfile.h"
#include "output/PacketMuxer.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace engine {

// The sample format a sound encoder is given: planar float where it takes it.
AVSampleFormat soundSampleFormat(const AVCodec* codec);

// Sets `converter` to one from the composed sound's planar float to what
// `encoder` takes, or to none when it takes that. 0 or an AVERROR.
int openSoundConverter(AVCodecContext* encoder, SwrPtr& converter);

class MovieWriter {
public:
    // Creates `file` and writes its header. `shownName` names the file in
    // error texts. The sound may be queued up to `soundAheadSeconds` ahead
    // of the pictures (at least a small fixed number of packets), for a
    // caller whose pictures pause while the sound goes on. Throws EngineError.
    MovieWriter(const std::string& file, const std::string& shownName, const OutputProfile& profile,
                const AbortFlag* abort, const AVCodecParameters* copiedVideo = nullptr, double soundAheadSeconds = 0.0);
    ~MovieWriter();

    // Samples per channel the audio encoder takes at a time.
    int audioFrameSize() const { return audioFrameSize_; }
    int sampleRate() const { return audio_->sample_rate; }
    int channels() const { return audio_->ch_layout.nb_channels; }
    // Samples at the start of the sound that the caller leaves out: the
    // sound codec shows its input this much late, and the container has no
    // way to say so. Leaving them out puts every sound under its picture.
    int64_t audioLeadIn() const { return audioLeadIn_; }

    // Pictures and sound may come from two threads, one each: the packets
    // meet in a muxer with its own thread.

    // A YUV 4:2:0 picture at the output size, pts = frame index.
    void writeVideo(AVFrame* picture);
    // A compressed picture for the copiedVideo stream, timestamps in timeBase.
    // Takes the packet's data.
    void writeVideoPacket(AVPacket* packet, AVRational timeBase);
    // Drains the picture encoder: no more pictures follow.
    void finishVideo();
    // Planar float samples, at most audioFrameSize() per channel.
    void writeAudio(const float* const* planes, int count);
    // A compressed sound frame in the encoder's format, times in samples,
    // in place of writeAudio. Takes the packet's data.
    void writeAudioPacket(AVPacket* packet);
    // Drains the sound encoder: no more sound follows.
    void finishAudio();
    // After both are finished (and their threads done with the writer):
    // waits for the muxer, writes the trailer and closes the file.
    void finish();
    // Gives up the movie: whoever waits on the muxer fails at once, with
    // `reason` when one is given (the first given is kept).
    void abandon(std::optional<EngineError> reason = std::nullopt);

private:
    void openVideo(const OutputProfile& profile);
    CodecContextPtr openVideoEncoder(const OutputProfile& profile, const AVCodec* codec);
    void openSecondVideoEncoder(const OutputProfile& profile, const AVCodec* codec);
    void queueVideoPacket(PacketPtr packet);
    void openAudio(const OutputProfile& profile);
    void openCopiedVideo(const OutputProfile& profile, const AVCodecParameters& parameters);
    void encode(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame);
    [[noreturn]] void failMuxing();
    [[noreturn]] void fail(int err);

    std::string shownName_;
    const AbortFlag* abort_;
    OutputContextPtr output_;
    CodecContextPtr video_, audio_;
    CodecContextPtr secondVideo_;           // takes every other group of pictures, when there is one
    std::unique_ptr<GroupEncoder> groups_;  // after the encoders it uses, so it ends first
    AVStream* videoStream_ = nullptr;       // owned by output_
    AVStream* audioStream_ = nullptr;
    SwrPtr sampleConverter_;  // planar float to the encoder's format, when it differs
    FramePtr audioFrame_;
    int audioFrameSize_ = 1024;
    int64_t audioLeadIn_ = 0;
    int64_t audioPts_ = 0;  // of the next samples handed to the encoder
    bool videoFinished_ = false, audioFinished_ = false, finished_ = false;
    std::mutex abandonMutex_;  // guards abandonReason_
    std::optional<EngineError> abandonReason_;
    std::unique_ptr<PacketMuxer> muxer_;  // last: stops before the encoders and the file go
};

}  // namespace engine
