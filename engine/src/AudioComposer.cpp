/*
 * Lays the audio clips end to end in whole samples and gives every join a short declick fade on
 * both sides. When there is a transition window of positive width, the first two clips instead
 * cross over with equal-power gains and are heard past their own cut. next() mixes one block at a
 * time: it zeroes the output, reads each clip's overlap with the block from an AudioSource opened
 * on first need, scales it by gain() and adds it. position_ only moves forward, so blocks come out
 * in order and a passed clip's source can be released.
 */
#include "AudioComposer.h"

#include "engine/EngineError.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// At 48000 Hz this is llround(240.0), so each declick ramp lasts 240 samples.
constexpr double kDeclickSeconds = 0.005;
constexpr double kHalfPi = 1.57079632679489661923;
}  // namespace

AudioComposer::AudioComposer(const Timeline& timeline, int rate, int channels, double totalSeconds,
                             const AbortFlag* abort)
    : rate_(rate), channels_(channels), declick_(std::llround(kDeclickSeconds * rate)), abort_(abort),
      scratch_(channels) {
    int64_t begin = 0;
    for (const AudioClip& clip : timeline.audioClips()) {
        Placed p;
        p.clip = clip;
        p.begin = begin;
        // Lengths are rounded per clip and each clip begins where the last ended, so no gap or
        // overlap forms: a clip from 1.0 to 3.5 s at 48000 Hz spans samples 0 to 120000, and the
        // next begins at 120000.
        p.end = begin + std::llround((clip.end - clip.start) * rate);
        p.activeBegin = p.begin;
        p.activeEnd = p.end;
        p.sourceStart = std::llround(clip.start * rate);
        begin = p.end;
        clips_.push_back(std::move(p));
    }
    // Every join between neighbouring clips gets a fade-out on the left clip and a fade-in on the
    // right one.
    for (size_t i = 0; i + 1 < clips_.size(); ++i) {
        clips_[i].fadeOut = true;
        clips_[i + 1].fadeIn = true;
    }
    if (timeline.transition() && clips_.size() >= 2) {
        const int64_t cut = clips_[0].end;
        // The window is measured from the end of the first clip: with the cut at 120000 and a
        // transition from -0.5 to 0.5 s at 48000 Hz, it runs from 96000 to 144000.
        windowStart_ = cut + std::llround(timeline.transition()->start * rate);
        windowEnd_ = cut + std::llround(timeline.transition()->end * rate);
        if (windowEnd_ > windowStart_) {
            crossing_ = true;
            clips_[0].fadeOut = false;
            clips_[1].fadeIn = false;
            // Clip 0 is heard up to windowEnd and clip 1 from windowStart, on whichever side of
            // the cut these fall, so each reads past its trim into its file.
            clips_[0].activeEnd = std::max<int64_t>(windowEnd_, 0);
            clips_[1].activeBegin = std::max<int64_t>(windowStart_, 0);
            if (windowEnd_ < cut) clips_[0].activeEnd = windowEnd_;
            if (windowStart_ > cut) clips_[1].activeBegin = windowStart_;
        }
    }
    // A negative length gives 0 samples. Past the audio track the output is silence, and anything
    // beyond this count is cut off.
    sampleCount_ = std::max<int64_t>(0, std::llround(totalSeconds * rate));
}

AudioComposer::~AudioComposer() = default;

float AudioComposer::gain(size_t clip, int64_t sample) const {
    const Placed& p = clips_[clip];
    // Inside the window clip 0 falls as a cosine and clip 1 rises as a sine, so the squares of the
    // two gains always sum to 1. At the midpoint both gains are about 0.707.
    if (crossing_ && clip <= 1 && sample >= windowStart_ && sample < windowEnd_) {
        double progress = static_cast<double>(sample - windowStart_) / (windowEnd_ - windowStart_);
        return static_cast<float>(clip == 0 ? std::cos(progress * kHalfPi) : std::sin(progress * kHalfPi));
    }
    double g = 1.0;
    // The +0.5 and -0.5 centre each sample on the ramp: with 240 samples, the first sample after a
    // join gets 0.5/240 and sample 239 gets 239.5/240.
    if (p.fadeIn && sample - p.begin < declick_) g = std::min(g, (sample - p.begin + 0.5) / declick_);
    if (p.fadeOut && p.end - sample <= declick_) g = std::min(g, (p.end - sample - 0.5) / declick_);
    return static_cast<float>(std::clamp(g, 0.0, 1.0));
}

int AudioComposer::next(int count, float* const* out) {
    // A raised abort is checked once per block, before any reading.
    if (abort_ && abort_->raised()) throw EngineError("Stopped");
    // The block is clipped to the samples that remain, so at the end the call returns 0 and writes
    // nothing.
    const int n = static_cast<int>(std::min<int64_t>(count, sampleCount_ - position_));
    if (n <= 0) return 0;
    for (int c = 0; c < channels_; ++c) std::fill(out[c], out[c] + n, 0.0f);
    const int64_t from = position_, to = position_ + n;
    for (size_t i = 0; i < clips_.size(); ++i) {
        Placed& p = clips_[i];
        const int64_t a = std::max(from, p.activeBegin), b = std::min(to, p.activeEnd);
        if (a < b && p.clip.hasAudio) {
            // A clip whose file has no sound is never opened and adds nothing, which leaves
            // silence for its span.
            if (!p.source) p.source = std::make_unique<AudioSource>(p.clip.path, rate_, channels_, abort_);
            const int len = static_cast<int>(b - a);
            std::vector<float*> planes(channels_);
            for (int c = 0; c < channels_; ++c) {
                scratch_[c].resize(len);
                planes[c] = scratch_[c].data();
            }
            // The read position is measured from the clip's place on the composition. For a
            // lead-in before begin, this offset is negative.
            p.source->read(p.sourceStart + (a - p.begin), len, planes.data());
            for (int64_t s = a; s < b; ++s) {
                const float g = gain(i, s);
                for (int c = 0; c < channels_; ++c) out[c][s - from] += g * scratch_[c][s - a];
            }
        }
        // Once a block reaches the clip's active end, later blocks cannot overlap it, so the
        // source is released.
        if (p.source && to >= p.activeEnd) p.source.reset();
    }
    position_ = to;
    return n;
}

}  // namespace engine
