// Encodes pictures and sound and writes them into one movie file.
#pragma once

#include "FfmpegRaii.h"
#include "LocalInput.h"
#include "OutputProfile.h"

#include <string>

namespace engine {

class MovieWriter {
public:
    // Creates `file` and writes its header. `shownName` names the file in
    // error texts. With `copiedVideo` the video stream takes those codec
    // parameters and already-compressed packets (writeVideoPacket) instead
    // of pictures to encode. Throws EngineError.
    MovieWriter(const std::string& file, const std::string& shownName, const OutputProfile& profile,
                const AbortFlag* abort, const AVCodecParameters* copiedVideo = nullptr);
    ~MovieWriter();

    // Samples per channel the audio encoder takes at a time.
    int audioFrameSize() const { return audioFrameSize_; }
    int sampleRate() const { return audio_->sample_rate; }
    int channels() const { return audio_->ch_layout.nb_channels; }

    // A YUV 4:2:0 picture at the output size, pts = frame index.
    void writeVideo(AVFrame* picture);
    // A compressed picture for the copiedVideo stream, timestamps in timeBase.
    // Takes the packet's data.
    void writeVideoPacket(AVPacket* packet, AVRational timeBase);
    // Planar float samples, at most audioFrameSize() per channel.
    void writeAudio(const float* const* planes, int count);
    // Drains the encoders, writes the trailer and closes the file.
    void finish();

private:
    void openVideo(const OutputProfile& profile);
    void openAudio(const OutputProfile& profile);
    void openCopiedVideo(const OutputProfile& profile, const AVCodecParameters& parameters);
    void encode(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame);
    [[noreturn]] void fail(int err);

    std::string shownName_;
    const AbortFlag* abort_;
    OutputContextPtr output_;
    CodecContextPtr video_, audio_;
    AVStream* videoStream_ = nullptr;  // owned by output_
    AVStream* audioStream_ = nullptr;
    SwrPtr sampleConverter_;  // planar float to the encoder's format, when it differs
    PacketPtr packet_;
    FramePtr audioFrame_;
    int audioFrameSize_ = 1024;
    int64_t audioPts_ = 0;
    bool finished_ = false;
};

}  // namespace engine
