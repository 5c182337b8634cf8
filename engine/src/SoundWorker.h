// The sound of a smart save, rendered and encoded on its own thread while
// the pictures are copied and encoded: it is as much work as the few
// encoded pictures, so the two share the cores. It runs at most a second
// ahead of the pictures, so the file stays interleaved.
#pragma once

#include "AudioComposer.h"
#include "MovieWriter.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace engine {

class SoundWorker {
public:
    // The writer takes sound from this thread and pictures from the caller's
    // at the same time: its muxer orders and writes both.
    SoundWorker(const Timeline& timeline, MovieWriter& writer, double seconds, const AbortFlag* abort);
    ~SoundWorker();  // stops the thread when finish() was not reached
    SoundWorker(const SoundWorker&) = delete;
    SoundWorker& operator=(const SoundWorker&) = delete;

    // The pictures are written up to this sample of the sound.
    void picturesReached(int64_t sample);
    // Writes the rest of the sound and waits for it. Throws its EngineError.
    void finish();

private:
    void run();

    AudioComposer audio_;
    MovieWriter& writer_;
    int64_t lead_;
    std::mutex mutex_;  // guards allowed_, stop_, error_
    std::condition_variable wake_;
    int64_t allowed_ = 0;
    bool stop_ = false;
    std::string error_;
    std::thread thread_;
};

}  // namespace engine
