// Makes the composition's sound: audio clips back to back, crossing over
// with equal-power gains in the transition window around their own cut, a
// short declick fade at joins without a transition, silence for files
// without sound and after the track ends, cut to the given length.
#pragma once

#include "AudioSource.h"
#include "engine/Timeline.h"

#include <memory>
#include <vector>

namespace engine {

class AudioComposer {
public:
    // totalSeconds: the composition's length (the video track's when it has one).
    AudioComposer(const Timeline& timeline, int rate, int channels, double totalSeconds, const AbortFlag* abort);
    ~AudioComposer();

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    int64_t sampleCount() const { return sampleCount_; }
    int64_t position() const { return position_; }

    // Writes up to `count` samples per channel of planar float into out;
    // returns how many (0 at the end). Throws EngineError.
    int next(int count, float* const* out);

private:
    struct Placed {
        AudioClip clip;
        int64_t begin = 0, end = 0;              // on the composition, samples
        int64_t activeBegin = 0, activeEnd = 0;  // where it is heard, handles included
        int64_t sourceStart = 0;
        bool fadeIn = false, fadeOut = false;    // declick at joins
        std::unique_ptr<AudioSource> source;
    };
    float gain(size_t clip, int64_t sample) const;

    std::vector<Placed> clips_;
    bool crossing_ = false;
    int64_t windowStart_ = 0, windowEnd_ = 0;
    int rate_, channels_;
    int64_t declick_;
    const AbortFlag* abort_;
    int64_t sampleCount_ = 0;
    int64_t position_ = 0;
    std::vector<std::vector<float>> scratch_;
};

}  // namespace engine
