/*
 * Runs the sound of a save on a thread of its own: it pulls encoder-sized frames from an
 * AudioComposer and writes them through the shared MovieWriter while holding the mux lock. The
 * picture side paces it with picturesReached, which raises the last sample the thread may reach to
 * the pictures' sample plus a one-second lead. finish lifts that limit, joins the thread and
 * rethrows any error the thread stored. The destructor instead sets stop_, so an unfinished worker
 * quits at its next wait.
 */
#include "SoundWorker.h"

#include "ThreadName.h"
#include "engine/EngineError.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace engine {

SoundWorker::SoundWorker(const Timeline& timeline, MovieWriter& writer, double seconds, std::mutex& muxLock,
                         const AbortFlag* abort)
    : audio_(timeline, writer.sampleRate(), writer.channels(), seconds, abort), writer_(writer), muxLock_(muxLock),
      lead_(writer.sampleRate()) {
    // The thread starts only after every member is initialised, because run reads them.
    thread_ = std::thread([this] {
        nameThisThread("save-sound");
        run();
    });
}

SoundWorker::~SoundWorker() {
    // After finish the thread is already joined, so there is nothing to stop.
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SoundWorker::picturesReached(int64_t sample) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // max keeps the limit from moving back. With 48000 Hz sound, pictures at sample 96000 let
        // the sound run to 144000.
        allowed_ = std::max(allowed_, sample + lead_);
    }
    wake_.notify_all();
}

void SoundWorker::finish() {
    // Subtracting lead_ keeps sample + lead_ inside int64_t while leaving the limit effectively
    // unbounded.
    picturesReached(std::numeric_limits<int64_t>::max() - lead_);
    thread_.join();
    // Read after join, when the thread can no longer write it.
    if (!error_.empty()) throw EngineError(error_);
}

void SoundWorker::run() {
    std::vector<std::vector<float>> samples(writer_.channels(), std::vector<float>(writer_.audioFrameSize()));
    std::vector<float*> planes;
    for (auto& s : samples) planes.push_back(s.data());
    try {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The predicate makes a spurious wakeup wait again.
                wake_.wait(lock, [&] { return stop_ || audio_.position() < allowed_; });
                if (stop_) return;
            }
            // Whole encoder frames: only the very last one may be short.
            const int n = audio_.next(writer_.audioFrameSize(), planes.data());
            // A count of zero or less ends the thread without an error.
            if (n <= 0) return;
            std::lock_guard<std::mutex> mux(muxLock_);
            writer_.writeAudio(planes.data(), n);
        }
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = e.what();
    }
}

}  // namespace engine
