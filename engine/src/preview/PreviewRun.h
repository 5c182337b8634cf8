// One preview run from start() to stop(): the state that its job thread,
// its feeds' threads, the sound device's thread and the caller share.
#pragma once

#include "common/JobLifecycle.h"
#include "compose/VideoComposer.h"
#include "engine/PreviewJob.h"
#include "engine/Timeline.h"
#include "preview/PreviewFeed.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace engine {

struct PreviewRun : JobRun {
    // Set by start() before the run's threads start, read-only after.
    Timeline timeline;
    std::shared_ptr<PreviewClock> clock;
    PreviewCallbacks callbacks;
    PreviewAudioFormat audioFormat;
    AVRational rate{25, 1};
    int width = 0, height = 0;
    int64_t frameCount = 0;
    double duration = 0.0;
    size_t soundCapacity = 0;
    bool soundClock = false;  // the clock counts the sound pulled (a sound device's)

    std::atomic<bool> paused{false};

    std::mutex feedMutex;  // guards feed, seekTo and spareVideo
    std::shared_ptr<PreviewFeed> feed;
    std::optional<double> seekTo;  // asked for, not yet taken by the job thread
    // The composer the last feed used, open. One render thread runs at a
    // time (a feed is retired before the next starts).
    std::unique_ptr<VideoComposer> spareVideo;

    std::atomic<int64_t> pulledFrames{0};  // every frame pullAudio answered for

    // The job thread naps and a held render thread waits here; woken by
    // resume, seek, retire and stop.
    std::mutex waitMutex;
    std::condition_variable wake;

    std::shared_ptr<PreviewFeed> currentFeed() {
        std::lock_guard<std::mutex> lock(feedMutex);
        return feed;
    }

    // The picture due at `seconds`: the last frame that began by then.
    int64_t frameAt(double seconds) const {
        const int64_t index = static_cast<int64_t>(std::floor(seconds * av_q2d(rate) + 1e-6));
        return std::clamp<int64_t>(index, 0, frameCount - 1);
    }

    // Under waitMutex, so a held render thread cannot miss it.
    void raiseAbort() override {
        std::lock_guard<std::mutex> lock(waitMutex);
        abort.raise();
    }

    // Unblocks the feed's threads at once; the job thread joins them.
    void wakeStopped() override {
        if (auto current = currentFeed()) current->unblock();
        wake.notify_all();
    }
};

}  // namespace engine
