// The sound of one audio clip's file, resampled to the output rate and
// channels as planar float, asked for by sample position in the file.
#pragma once

#include "common/AbortFlag.h"
#include "common/FfmpegRaii.h"

#include <string>
#include <vector>

namespace engine {

class AudioSource {
public:
    // Throws EngineError naming the file.
    AudioSource(const std::string& path, int rate, int channels, const AbortFlag* abort);

    // Writes `count` samples per channel starting at `position` (samples at
    // the output rate from the file's start; may be negative) into out:
    // silence where the file has no sound. Positions must not go backwards.
    void read(int64_t position, int count, float* const* out);

private:
    bool decodeMore();                  // appends to the fifo; false at the end
    void append(const AVFrame* frame);  // null: the end of the sound
    void useResamplerFor(const AVFrame* frame);
    void resample(const AVFrame* frame);  // into the fifo; null drains the resampler

    std::string path_;
    int rate_, channels_;
    const AbortFlag* abort_;
    InputContextPtr input_;
    CodecContextPtr decoder_;
    int stream_ = -1;
    double origin_ = 0.0;
    SwrPtr resampler_;
    std::string resamplerInput_;  // rate, sample format and layout it was made for
    PacketPtr packet_;
    FramePtr frame_;
    std::vector<std::vector<float>> fifo_;  // per channel
    size_t head_ = 0;                       // first unread sample in fifo_
    int64_t fifoStart_ = 0;                 // position of fifo_[..][head_]
    bool positioned_ = false;               // fifoStart_ known
    bool started_ = false;
    bool inputDone_ = false;
    bool done_ = false;
};

}  // namespace engine
