/*
 * A steady-clock preview clock that reads zero until its first now() and then counts seconds, with
 * paused stretches left out. A mutex guards its state, so now and setPaused may come from
 * different threads.
 */
#include "engine/PreviewJob.h"

#include <chrono>
#include <mutex>

namespace engine {

namespace {

// Counts from its first reading, so it starts with the first picture shown.
class MonotonicClock : public PreviewClock {
public:
    double now() override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto t = Clock::now();
        if (!started_) {
            started_ = true;
            origin_ = t;
            // Paused before the first reading, it starts frozen at zero.
            if (paused_) pausedAt_ = t;
        }
        auto end = paused_ ? pausedAt_ : t;
        return std::chrono::duration<double>(end - origin_).count();
    }
    void setPaused(bool paused) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (paused == paused_) return;
        auto t = Clock::now();
        // For example, paused at 3 s and resumed at 5 s, the origin moves by 2 s, so at 6 s now()
        // reads 4.
        if (paused) pausedAt_ = t;
        else if (started_) origin_ += t - pausedAt_;  // the pause does not count
        paused_ = paused;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::mutex mutex_;
    bool started_ = false;
    bool paused_ = false;
    Clock::time_point origin_{}, pausedAt_{};
};

}  // namespace

std::unique_ptr<PreviewClock> makeMonotonicClock() { return std::make_unique<MonotonicClock>(); }

}  // namespace engine
