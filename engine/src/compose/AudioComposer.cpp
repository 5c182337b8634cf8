#include "compose/AudioComposer.h"

#include "engine/EngineError.h"
#include "timeline/TransitionWindow.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
constexpr double kDeclickSeconds = 0.005;
constexpr double kHalfPi = 1.57079632679489661923;

// Where each clip of a track sits when laid end to end, in seconds.
template <typename Clip>
std::vector<double> backToBack(const std::vector<Clip>& clips) {
    std::vector<double> begins;
    double begin = 0.0;
    for (const Clip& clip : clips) {
        begins.push_back(begin);
        begin += clip.end - clip.start;
    }
    return begins;
}
}  // namespace

AudioComposer::AudioComposer(const Timeline& timeline, int rate, int channels, double totalSeconds,
                             const AbortFlag* abort)
    : rate_(rate), channels_(channels), declick_(std::llround(kDeclickSeconds * rate)), abort_(abort),
      scratch_(channels) {
    sampleCount_ = std::max<int64_t>(0, std::llround(totalSeconds * rate));
    const auto& pictures = timeline.videoClips();
    const auto& sounds = timeline.audioClips();
    TransitionWindow window;
    if (!pictures.empty()) {
        window = transitionWindow(timeline, pictures[0].end - pictures[0].start, pictures.size());
    } else if (!sounds.empty()) {
        window = transitionWindow(timeline, sounds[0].end - sounds[0].start, sounds.size());
    }
    if (window.present && window.end > window.start) {
        crossing_ = true;
        windowStart_ = std::llround(window.start * rate);
        windowEnd_ = std::llround(window.end * rate);
    }
    if (pictures.empty()) {
        // Over black: each sound is its own span.
        const std::vector<double> begins = backToBack(sounds);
        for (size_t i = 0; i < sounds.size(); ++i)
            place(sounds[i], begins[i], begins[i] + (sounds[i].end - sounds[i].start), i);
        return;
    }
    const std::vector<double> begins = backToBack(pictures);
    for (const AudioClip& sound : sounds) {
        // A sound whose picture slot is empty has no place on the picture
        // track and is not heard.
        for (size_t i = 0; i < pictures.size(); ++i)
            if (pictures[i].slot == sound.slot)
                place(sound, begins[i], begins[i] + (pictures[i].end - pictures[i].start), i);
    }
}

AudioComposer::~AudioComposer() = default;

// spanIndex: the position of the sound's picture (or of the sound itself
// over black) on its track; the first two cross over in the window.
void AudioComposer::place(const AudioClip& clip, double begin, double spanEnd, size_t spanIndex) {
    Placed p;
    p.clip = clip;
    p.begin = std::llround(begin * rate_);
    p.sourceStart = std::llround(clip.start * rate_);
    p.spanIndex = spanIndex;
    const int64_t soundEnd = std::llround((begin + clip.end - clip.start) * rate_);
    const int64_t cut = std::llround(spanEnd * rate_);
    p.activeBegin = p.begin;
    p.activeEnd = std::min(soundEnd, cut);
    p.fadeOut = true;
    if (crossing_ && spanIndex == 0) {
        p.crossing = Crossing::Outgoing;
        // A sound that reaches the cut goes on with its further material to
        // the window's end; a shorter one ends where it ends.
        p.activeEnd = soundEnd >= cut ? windowEnd_ : std::min(soundEnd, windowEnd_);
        p.fadeOut = p.activeEnd < windowEnd_;
    } else if (crossing_ && spanIndex == 1) {
        p.crossing = Crossing::Incoming;
        p.activeBegin = std::max<int64_t>(windowStart_, 0);
    }
    p.fadeIn = p.activeBegin > 0 && p.crossing != Crossing::Incoming;
    p.activeEnd = std::max(p.activeEnd, p.activeBegin);
    if (p.activeEnd >= sampleCount_) p.fadeOut = false;  // the movie ends there anyway
    clips_.push_back(std::move(p));
}

float AudioComposer::gain(const Placed& p, int64_t sample) const {
    double g = 1.0;
    if (p.crossing != Crossing::None && sample >= windowStart_ && sample < windowEnd_) {
        const double progress = static_cast<double>(sample - windowStart_) / (windowEnd_ - windowStart_);
        g = p.crossing == Crossing::Outgoing ? std::cos(progress * kHalfPi) : std::sin(progress * kHalfPi);
    }
    // A sound of a few milliseconds keeps most of itself: its fades take at most a quarter of it each.
    const double fade = static_cast<double>(std::clamp<int64_t>((p.activeEnd - p.activeBegin) / 4, 1, declick_));
    if (p.fadeIn && sample - p.activeBegin < fade) g *= std::min(1.0, (sample - p.activeBegin + 0.5) / fade);
    if (p.fadeOut && p.activeEnd - sample <= fade) g *= std::max(0.0, (p.activeEnd - sample - 0.5) / fade);
    return static_cast<float>(std::clamp(g, 0.0, 1.0));
}

std::vector<AudioComposer::PlainSpan> AudioComposer::plainSpans() const {
    std::vector<PlainSpan> spans;
    for (size_t k = 0; k < clips_.size(); ++k) {
        const Placed& p = clips_[k];
        if (!p.clip.hasAudio) continue;
        // The same bounds gain() uses for its declick fades.
        const int64_t fade = std::clamp<int64_t>((p.activeEnd - p.activeBegin) / 4, 1, declick_);
        int64_t begin = p.activeBegin + (p.fadeIn ? fade : 0);
        int64_t end = std::min(p.activeEnd - (p.fadeOut ? fade + 1 : 0), sampleCount_);
        std::vector<std::pair<int64_t, int64_t>> parts{{begin, end}};
        // Less the crossing window and wherever another clip is heard.
        std::vector<std::pair<int64_t, int64_t>> others;
        if (p.crossing != Crossing::None) others.emplace_back(windowStart_, windowEnd_);
        for (size_t o = 0; o < clips_.size(); ++o)
            if (o != k && clips_[o].clip.hasAudio) others.emplace_back(clips_[o].activeBegin, clips_[o].activeEnd);
        for (const auto& [a, b] : others) {
            std::vector<std::pair<int64_t, int64_t>> left;
            for (const auto& [x, y] : parts) {
                if (std::min(y, a) > x) left.emplace_back(x, std::min(y, a));
                if (y > std::max(x, b)) left.emplace_back(std::max(x, b), y);
            }
            parts = std::move(left);
        }
        for (const auto& [x, y] : parts)
            if (y > x) spans.push_back(PlainSpan{p.spanIndex, p.clip.path, x, y, p.sourceStart - p.begin});
    }
    return spans;
}

int AudioComposer::next(int count, float* const* out) {
    if (abort_ && abort_->raised()) throw stoppedError();
    const int n = static_cast<int>(std::min<int64_t>(count, sampleCount_ - position_));
    if (n <= 0) return 0;
    for (int c = 0; c < channels_; ++c) std::fill(out[c], out[c] + n, 0.0f);
    const int64_t from = position_, to = position_ + n;
    for (Placed& p : clips_) {
        const int64_t a = std::max(from, p.activeBegin), b = std::min(to, p.activeEnd);
        if (a < b && p.clip.hasAudio) {
            if (!p.source) p.source = std::make_unique<AudioSource>(p.clip.path, rate_, channels_, abort_);
            const int len = static_cast<int>(b - a);
            std::vector<float*> planes(channels_);
            for (int c = 0; c < channels_; ++c) {
                scratch_[c].resize(len);
                planes[c] = scratch_[c].data();
            }
            p.source->read(p.sourceStart + (a - p.begin), len, planes.data());
            for (int64_t s = a; s < b; ++s) {
                const float g = gain(p, s);
                for (int c = 0; c < channels_; ++c) out[c][s - from] += g * scratch_[c][s - a];
            }
        }
        if (p.source && to >= p.activeEnd) p.source.reset();
    }
    position_ = to;
    return n;
}

}  // namespace engine
