// How the engine's jobs meet their threads, and every way one of them stops.
//
// A job (SaveJob, PreviewJob) runs one run at a time. start() first stops
// the run before, then makes a JobRun with its own copy of the timeline and
// starts the run's thread; stop() ends the run and returns only when that
// thread has ended. Threads, by the names ThreadName.h gives them:
//
// Preview (PreviewJob, PreviewFeed):
//  - preview-play: the run's thread. Hands each picture over when the
//    clock reaches it, drops late ones, reports positions and the end, runs
//    seeks by replacing the feed. Every preview callback runs here.
//  - preview-render, one per feed: decodes and composites the pictures and
//    turns them to RGB into the feed's FrameQueue of 4 pictures; blocks
//    while it is full, and holds after one picture while the run is paused.
//  - preview-sound, one per feed: composes the sound into the feed's ring
//    of half a second, which the sound device's own thread drains through
//    PreviewJob::pullAudio() (never blocking on the feed for long).
//  - preview-poster (PosterFrame): the picture the window shows while
//    nothing plays; its stop() raises its own AbortFlag and joins.
// Save (SaveJob), plain: the movie rendered whole.
//  - save-encode: the run's thread. Encodes the pictures, so it sets the
//    pace; puts the movie in place and reports. Every save callback runs here.
//  - save-compose: decodes and composites into a FrameQueue of 6 pictures.
//  - save-sound (SoundWorker): composes and encodes the sound.
//  - save-mux (PacketMuxer): writes the packets in time order from one
//    bounded queue per stream (48 packets; the sound's holds up to 30 s in
//    a smart save, whose pictures pause while a stretch is encoded).
//  - save-encode-2 (GroupEncoder): for WMV8, each group of pictures is
//    encoded on a thread of its own, two at a time on alternate encoders,
//    while save-encode gathers the next.
// Save, smart: on save-encode, the scan and plan, then the copied packets
// (PacketCopier) and the encoded stretches in order, and the read-back; a
// seam found unsound falls back to the plain save on the same thread.
//  - save-stretch (StretchAhead): encodes the stretches ahead into a queue
//    bounded by size (64 MiB; one packet always fits).
//  - save-sound: SoundCopier where some sound is copied, else SoundWorker.
//  - save-mux as above.
// Both, and a poster frame: clip-prepare (VideoComposer) opens the next
// clip's file a little before its first picture; the composer's end waits
// for it. FFmpeg's decoder and encoder threads are unnamed.
//
// Ways a run stops, from the outside in:
//  - JobRun::stopped, set first by stop(): the callback gate. A callback
//    runs under the job's callback lock only while it is false, so once
//    stop() has waited out the one in flight no other starts.
//  - JobRun::abort, an AbortFlag raised next: every stage of the run checks
//    it (composer, decoder feed, packet reader, writer) and FFmpeg's
//    blocking input and output see it through their interrupt callback; a
//    stage that sees it throws, and a stopped run reports nothing. An
//    AbortFlag with a deadline also bounds a probe's or a check's header read.
//  - Queue close (FrameQueue::close): ends a queue for both sides at once,
//    so a producer blocked on a full queue or a consumer on an empty one
//    returns. finish() instead is the producer's own end, with its error.
//  - The stop flags of the save's helper threads (SoundWorker::stop_,
//    SoundCopier::stop_, StretchAhead::stop_): set by their destructors, so
//    when the picture side leaves early (a failure or a stop) the thread
//    stops at its next look and is joined.
//  - ReaderGone: StretchAhead's thread, stopped while encoding or blocked on
//    its full queue, unwinds with it; it never leaves the thread and is no
//    failure.
//  - abandon (MovieWriter, PacketMuxer): whoever waits on the muxer fails at
//    once. A failing sound thread abandons with its reason, so the picture
//    side fails with it; a sound thread's destructor abandons so the thread
//    does not wait for pictures that never come; so does the muxer's own.
//  - A preview feed's retire: its own AbortFlag (which its sound composer
//    checks), its queue closed and its sound ring woken, then its threads
//    joined; on a seek and when the job thread ends. The picture in hand is
//    finished (only the run's abort cuts it short), so the composer handed
//    back to the run stays whole. stop() unblocks the feed the same way and
//    raises the run's abort under the lock a held render thread waits with.
// A save's rename and its report are one step against stop(): it holds the
// callback lock across both, so a stop keeps the earlier file and hears
// nothing, or comes after the report of the movie now in place.
#pragma once

#include "common/AbortFlag.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace engine {

// A thread that joins itself would deadlock: a stop() from a callback on
// the thread being stopped leaves it to end by itself.
inline void joinUnlessSelf(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) thread.detach();
    else thread.join();
}

// One run of a job: what its threads and stop() share.
struct JobRun {
    virtual ~JobRun() = default;

    AbortFlag abort;                   // raised by stop(); every stage of the run checks it
    std::atomic<bool> stopped{false};  // set by stop(); a callback runs only while false
    std::atomic<bool> ended{false};    // the run made its last report
    std::thread thread;                // the run's own; set before stop() can see the run

    bool stopping() const { return abort.raised(); }

    // Raises abort. A run whose threads wait on a condition raises it under
    // that condition's lock, so none of them misses it.
    virtual void raiseAbort() { abort.raise(); }
    // After the callback in flight ended: wakes what the abort flag alone
    // does not reach, before the run's thread is joined.
    virtual void wakeStopped() {}
};

// What a job keeps across its runs: the current run, the last error and
// the callback gate. Run derives from JobRun.
template <typename Run>
class JobLifecycle {
public:
    // The current run, null when none started or after stop().
    std::shared_ptr<Run> current() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return run_;
    }

    bool running() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return run_ && !run_->ended;
    }

    std::string lastError() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastError_;
    }

    void setLastError(const std::string& error) {
        std::lock_guard<std::mutex> lock(mutex_);
        lastError_ = error;
    }

    // Makes `run` current with `error` as the last error, and calls
    // startThreads() under the same lock: a stop() from another thread then
    // finds the run's thread in place.
    template <typename StartThreads>
    void begin(std::shared_ptr<Run> run, const std::string& error, StartThreads&& startThreads) {
        std::lock_guard<std::mutex> lock(mutex_);
        lastError_ = error;
        run_ = std::move(run);
        startThreads();
    }

    // Calls `call` unless `run` was stopped, under the callback lock.
    template <typename Call>
    void deliver(const Run& run, Call&& call) {
        std::lock_guard<std::recursive_mutex> lock(callbackLock_);
        if (!run.stopped) call();
    }

    // Held while a callback runs, so stop() can wait one out and then be
    // sure no other starts. Recursive: a callback may call stop(). A job
    // holds it itself across a step that stop() may not split.
    std::recursive_mutex& callbackLock() { return callbackLock_; }

    // Ends the current run, if any: no callback starts after the stop flag
    // and every stage sees the abort, both before waiting for anything, so
    // the run stops at its next check even while a slow callback is in
    // flight; that callback ends first, then the run's threads are woken
    // and its thread joined. Harmless when idle.
    void stop() {
        std::shared_ptr<Run> run;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            run = std::move(run_);
        }
        if (!run) return;
        run->stopped = true;
        run->raiseAbort();
        { std::lock_guard<std::recursive_mutex> lock(callbackLock_); }
        run->wakeStopped();
        joinUnlessSelf(run->thread);
    }

private:
    mutable std::mutex mutex_;  // guards run_ and lastError_
    std::shared_ptr<Run> run_;
    std::string lastError_;
    std::recursive_mutex callbackLock_;
};

}  // namespace engine
