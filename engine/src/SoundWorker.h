// The sound of a save, rendered and encoded on its own thread while the
// pictures are composed and encoded: the picture encoder's thread then does
// nothing else. Paced, it runs at most a given time ahead of the pictures
// it is told about, so a file whose pictures come quickly (copied) stays
// interleaved; unpaced, only the muxer's queues hold it back.
#pragma once

#include "AudioComposer.h"
#include "MovieWriter.h"

#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

namespace engine {

class SoundWorker {
public:
    static constexpr double kUnpaced = std::numeric_limits<double>::infinity();

    // The writer takes sound from this thread and pictures from the caller's
    // at the same time: its muxer orders and writes both. A failed sound
    // gives the writer up with its reason, so the picture side fails at once
    // and says why.
    SoundWorker(const Timeline& timeline, MovieWriter& writer, double seconds, const AbortFlag* abort,
                double leadSeconds = 1.0);
    ~SoundWorker();  // gives the writer up and stops the thread when finish() was not reached
    SoundWorker(const SoundWorker&) = delete;
    SoundWorker& operator=(const SoundWorker&) = delete;

    // The pictures are written up to this sample of the sound.
    void picturesReached(int64_t sample);
    // Writes the rest of the sound, ends its stream and waits for it.
    // Throws its EngineError.
    void finish();

private:
    void run();
    void encodeAll();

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
