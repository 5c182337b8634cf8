// A stop flag that also breaks FFmpeg's blocking I/O.
#pragma once

extern "C" {
#include <libavformat/avio.h>
}

#include <atomic>
#include <chrono>

namespace engine {

// FFmpeg keeps a copy of callback() in every context it opens, so the flag
// must outlive them.
class AbortFlag {
public:
    AbortFlag() = default;
    // A flag that also raises itself once `limit` has passed.
    explicit AbortFlag(std::chrono::steady_clock::duration limit)
        : deadline_(std::chrono::steady_clock::now() + limit), hasDeadline_(true) {}

    void raise() { aborted_.store(true); }
    bool raised() const { return aborted_.load() || expired(); }
    bool expired() const { return hasDeadline_ && std::chrono::steady_clock::now() > deadline_; }
    AVIOInterruptCB callback() const { return AVIOInterruptCB{&AbortFlag::check, const_cast<AbortFlag*>(this)}; }

private:
    static int check(void* self) { return static_cast<AbortFlag*>(self)->raised() ? 1 : 0; }
    std::atomic<bool> aborted_{false};
    std::chrono::steady_clock::time_point deadline_{};
    bool hasDeadline_ = false;
};

}  // namespace engine
