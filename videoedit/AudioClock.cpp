#include "AudioClock.h"

#include <algorithm>

namespace videoedit {

AudioClock::AudioClock(int sampleRate, int bufferFrames)
    : sampleRate_(sampleRate > 0 ? sampleRate : 48000), bufferFrames_(std::max(0, bufferFrames)) {}

double AudioClock::computeLocked(Clock::time_point at) const {
    if (total_ == 0) return 0.0;
    // When the device asks for a buffer it still plays the one before, so
    // the frame heard then is the start of that one.
    const double heardAtReport = double(std::max<int64_t>(0, total_ - bufferFrames_ - lastBuffer_)) / sampleRate_;
    const double since = std::chrono::duration<double>(at - lastReport_).count();
    return heardAtReport + std::clamp(since, 0.0, double(lastBuffer_) / sampleRate_);
}

double AudioClock::nowAt(Clock::time_point at) {
    std::lock_guard lock(mutex_);
    if (!paused_) lastAnswer_ = std::max(lastAnswer_, computeLocked(at));
    return lastAnswer_;
}

void AudioClock::setPausedAt(bool paused, Clock::time_point at) {
    std::lock_guard lock(mutex_);
    if (paused == paused_) return;
    if (paused) {
        lastAnswer_ = std::max(lastAnswer_, computeLocked(at));
    } else {
        // Count the wall time from the resume, not from the last report
        // before the pause.
        lastReport_ = at;
    }
    paused_ = paused;
}

bool AudioClock::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void AudioClock::framesPlayed(int64_t frames, Clock::time_point at) {
    if (frames <= 0) return;
    std::lock_guard lock(mutex_);
    total_ += frames;
    lastBuffer_ = frames;
    lastReport_ = at;
}

int64_t AudioClock::totalFrames() const {
    std::lock_guard lock(mutex_);
    return total_;
}

}  // namespace videoedit
