// The thread a save's sound is made on, whether it is encoded whole or
// partly copied. A failed sound gives the writer up with its reason, so the
// picture side fails at once and says why.
#pragma once

#include "engine/EngineError.h"
#include "output/MovieWriter.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace engine {

class SoundThread {
public:
    explicit SoundThread(MovieWriter& writer) : writer_(writer) {}
    // Gives the writer up and stops the thread when finish() was not reached.
    ~SoundThread();
    SoundThread(const SoundThread&) = delete;
    SoundThread& operator=(const SoundThread&) = delete;

    // Runs `work` on the thread; what it throws becomes the sound's error.
    void start(std::function<void()> work);
    // Waits for the work to end. Throws its EngineError.
    void finish();
    // Whether the work should stop where it is (the save ended without it).
    bool stopped();

private:
    MovieWriter& writer_;
    std::mutex mutex_;  // guards stop_, error_
    bool stop_ = false;
    std::optional<EngineError> error_;
    std::thread thread_;
};

}  // namespace engine
