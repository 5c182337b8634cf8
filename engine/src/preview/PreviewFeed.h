// A preview's composition from one time on, made ahead of the clock: a
// render thread makes pictures (decode, composite, to RGB) into a queue of
// a few and blocks while it is full; a sound thread makes interleaved float
// sound into a ring of half a second that the sound device drains through
// takeSound(). A seek replaces the run's feed by one that starts at the new
// time. The run's picture composer outlives its feeds: a feed takes it
// from the run, moves it to its start and hands it back when it ends, with
// its files and decoders still open.
#pragma once

#include "common/AbortFlag.h"
#include "common/FrameQueue.h"
#include "engine/PreviewJob.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace engine {

struct PreviewRun;

using PicturePtr = std::shared_ptr<const Picture>;

struct PreviewFeed {
    PreviewFeed(int64_t firstFrame, double startSeconds);

    const int64_t firstFrame;
    const double startSeconds;  // the composition's time at the feed's start
    AbortFlag abort;            // raised when the feed is retired
    FrameQueue<PicturePtr> pictures;

    // Sound ring, interleaved; guarded by soundMutex.
    std::mutex soundMutex;
    std::condition_variable soundSpace;
    std::deque<float> sound;
    bool soundDone = false;
    bool soundHeard = false;  // its first sound went to the device

    // The sound is held back until the feed's first picture is shown.
    std::atomic<bool> soundOpen{false};
    // The clock's reading at which the composition stood at startSeconds;
    // NaN while the sound that sets it has not been pulled yet.
    std::atomic<double> mark;

    std::thread renderThread, soundThread;

    // Wakes the feed's threads wherever they wait, for good.
    void unblock();
    // unblock(), then waits for the feed's threads.
    void retire();
    // Copies up to `frames` frames of the ring into out (`channels`
    // interleaved) and returns how many; `frames` once the sound has ended
    // and the ring is empty. The first sound taken sets the mark to
    // clockAtFirstSound, when one is given.
    size_t takeSound(float* out, size_t frames, int channels, std::optional<double> clockAtFirstSound);
};

// Makes a feed from `seconds` on the run's feed and starts its render thread,
// and its sound thread when soundAtOnce (else startFeedSound() starts it,
// once its first picture shows, so that picture does not share the machine
// with the opening of the sound files). Nothing once the run is stopping.
void startFeed(PreviewRun& run, double seconds, bool soundAtOnce);
// Starts the feed's sound thread unless it runs already.
void startFeedSound(PreviewRun& run, const std::shared_ptr<PreviewFeed>& feed);
// Takes the run's feed away and retires it.
void retireFeed(PreviewRun& run);

}  // namespace engine
