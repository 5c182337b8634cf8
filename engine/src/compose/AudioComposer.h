// Makes the composition's sound. Sound clip k plays under video clip k: it
// starts where that picture starts, is cut at the picture's end (silence
// after a shorter one) and crosses over in the picture's transition window
// with equal-power gains, using the file's further or earlier material
// there. Joins without a transition get a short declick fade. Without any
// video clip the sound clips play back to back. Files without sound give
// silence; the result is cut to the given length.
#pragma once

#include "compose/AudioSource.h"
#include "engine/Timeline.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class AudioComposer {
public:
    // totalSeconds: the composition's length (the video track's when it has one).
    AudioComposer(const Timeline& timeline, int rate, int channels, double totalSeconds, const AbortFlag* abort);
    ~AudioComposer();

    int64_t sampleCount() const { return sampleCount_; }

    // Writes up to `count` samples per channel of planar float into out;
    // returns how many (0 at the end). Throws EngineError.
    int next(int count, float* const* out);
    // Makes `sample` the next one written; before the first next() only
    // (sources open and seek where they are first read).
    void skipTo(int64_t sample) { position_ = std::clamp<int64_t>(sample, 0, sampleCount_); }

    // A stretch of the composition that is one file's sound unchanged:
    // heard alone, at full gain, sample for sample. Source positions are
    // AudioSource's: source = composition sample + sourceOffset.
    struct PlainSpan {
        size_t picture = 0;  // the video clip it plays under (or its place over black)
        std::string path;
        int64_t begin = 0, end = 0;  // composition samples [begin, end)
        int64_t sourceOffset = 0;
    };
    std::vector<PlainSpan> plainSpans() const;

private:
    enum class Crossing { None, Outgoing, Incoming };
    struct Placed {
        AudioClip clip;
        int64_t begin = 0;                       // its picture's start on the composition, samples
        int64_t activeBegin = 0, activeEnd = 0;  // where it is heard, handles included
        int64_t sourceStart = 0;
        Crossing crossing = Crossing::None;
        bool fadeIn = false, fadeOut = false;  // declick where it starts or stops hard
        size_t spanIndex = 0;
        std::unique_ptr<AudioSource> source;
    };
    void place(const AudioClip& clip, double begin, double spanEnd, size_t spanIndex);
    float gain(const Placed& p, int64_t sample) const;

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
