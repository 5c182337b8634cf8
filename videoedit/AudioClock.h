// The preview's master clock while a sound device plays: the time of the
// sound being heard, measured by the frames the device has consumed.
//
// The device thread reports each buffer it took (framesPlayed); now() is
// the position of the frame being heard at that report (the device still
// plays one buffer before the new one), advanced by the wall time since the
// report but by at most one buffer, so the clock stalls when the sound
// stalls. It never runs backwards and stands still while paused.
//
// Threads: framesPlayed() is called by the device thread, the rest by the
// preview job or the GUI thread; every field is guarded by mutex_.
#pragma once

#include "engine/PreviewJob.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace videoedit {

class AudioClock : public engine::PreviewClock {
public:
    using Clock = std::chrono::steady_clock;

    // sampleRate in hertz; bufferFrames is the device's buffer, the delay
    // between a frame being handed over and being heard.
    AudioClock(int sampleRate, int bufferFrames);

    double now() override { return nowAt(Clock::now()); }
    double nowAt(Clock::time_point at);  // seconds; now() at a given moment
    void setPaused(bool paused) override { setPausedAt(paused, Clock::now()); }
    bool countsPulledSound() const override { return true; }
    void setPausedAt(bool paused, Clock::time_point at);

    bool paused() const;
    // A buffer of `frames` frames of the composition went to the device at `at`.
    void framesPlayed(int64_t frames, Clock::time_point at = Clock::now());
    int64_t totalFrames() const;  // frames of the composition handed to the device

private:
    double computeLocked(Clock::time_point at) const;

    const int sampleRate_;
    const int bufferFrames_;
    mutable std::mutex mutex_;
    int64_t total_ = 0;
    int64_t lastBuffer_ = 0;          // frames of the last report
    Clock::time_point lastReport_{};  // when it came; unset before the first
    bool paused_ = false;
    double lastAnswer_ = 0.0;  // seconds; keeps now() from running backwards
};

}  // namespace videoedit
