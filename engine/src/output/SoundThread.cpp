#include "output/SoundThread.h"

#include "common/ThreadName.h"
#include "engine/EngineError.h"

namespace engine {

SoundThread::~SoundThread() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    // The thread may wait on the muxer for pictures that will never come.
    writer_.abandon();
    thread_.join();
}

void SoundThread::start(std::function<void()> work) {
    thread_ = std::thread([this, work = std::move(work)] {
        nameThisThread("save-sound");
        try {
            work();
        } catch (const std::exception& e) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                error_ = carriedError(e);
            }
            // The muxer would wait for sound that never comes, and the pictures
            // with it: give the movie up so the picture side fails at once too.
            writer_.abandon(carriedError(e));
        }
    });
}

void SoundThread::finish() {
    thread_.join();
    if (error_) throw *error_;
}

bool SoundThread::stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

}  // namespace engine
