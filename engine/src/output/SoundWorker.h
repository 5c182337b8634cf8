// The sound of a save, rendered and encoded on its own thread while the
// pictures are composed, encoded or copied: the picture side then does
// nothing else. Only the muxer's sound queue holds it back, so how far it
// runs ahead of the pictures is the writer's to say.
#pragma once

#include "compose/AudioComposer.h"
#include "output/MovieWriter.h"
#include "output/SoundThread.h"

#include <optional>
namespace engine {

class SoundWorker {
public:
    // The writer takes sound from this thread and pictures from the caller's
    // at the same time: its muxer orders and writes both. A failed sound
    // gives the writer up with its reason, so the picture side fails at once
    // and says why.
    SoundWorker(const Timeline& timeline, MovieWriter& writer, double seconds, const AbortFlag* abort);
    ~SoundWorker();  // gives the writer up and stops the thread when finish() was not reached
    SoundWorker(const SoundWorker&) = delete;
    SoundWorker& operator=(const SoundWorker&) = delete;

    // Writes the rest of the sound, ends its stream and waits for it.
    // Throws its EngineError.
    void finish();

private:
    void encodeAll();

    AudioComposer audio_;
    MovieWriter& writer_;
    SoundThread thread_;  // last: stops before the rest goes
};

}  // namespace engine
