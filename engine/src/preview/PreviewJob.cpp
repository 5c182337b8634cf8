// Threads of a preview run (see JobLifecycle.h for the whole engine's):
//  - a feed (PreviewFeed.h) makes the composition from one time on: its
//    render thread makes pictures into a queue of a few, its sound thread
//    makes sound into a ring that the sound device drains through
//    pullAudio(). A seek replaces the feed by one that starts at the new time.
//  - the job thread hands each picture over when the clock reaches it,
//    drops late ones, reports positions and the natural end, and runs seeks:
//    it retires the old feed, starts the new one and shows its first picture
//    at once, paused or not. A seek that comes while the feed of the one
//    before has not shown its picture yet waits for that picture, and only
//    the newest waiting seek is run: a dragged slider shows pictures as it
//    goes instead of a queue of stale ones.
//  - a seek's feed makes its sound once its first picture shows, so the
//    picture does not share the machine with the opening of the sound files.
// The composition's time is the feed's start plus the clock's run since the
// feed's mark: the moment its first picture was shown, or, with a clock
// that counts the sound pulled, the moment its first sound is heard, so
// picture and sound resume together.
// stop() marks the run stopped and raises the abort flags (so no callback
// starts after), waits for a callback in flight under the callback lock, and
// joins the job thread, which retires its feed on the way out.
#include "engine/PreviewJob.h"

#include "common/JobLifecycle.h"
#include "common/ThreadName.h"
#include "preview/PreviewFeed.h"
#include "preview/PreviewRun.h"
#include "timeline/CompositionCheck.h"
#include "timeline/PictureGrid.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace engine {

namespace {

constexpr double kSoundBufferSeconds = 0.5;
constexpr auto kPositionInterval = std::chrono::milliseconds(100);
constexpr auto kPoll = std::chrono::milliseconds(2);

using PreviewJobs = JobLifecycle<PreviewRun>;

// The job thread's loop, as named steps. Each step says what the loop does
// next: step again at once, nap until woken or for a moment, or end.
class PreviewPlayer {
public:
    PreviewPlayer(PreviewJobs& jobs, PreviewRun& run) : jobs_(jobs), run_(run), feed_(run.currentFeed()) {}

    // Returns at the natural end, when the composition fails, or on stop.
    void play() {
        while (!run_.stopping()) {
            if (restartAtWaitingSeek()) continue;
            if (!feed_) return;  // stopped while a feed started
            const Next next = fresh_ ? showFirstPicture() : run_.paused ? Next::Nap : playOn();
            if (next == Next::End) return;
            if (next == Next::Nap) nap();
        }
    }

private:
    enum class Next { Step, Nap, End };

    bool restartAtWaitingSeek();
    Next showFirstPicture();
    Next playOn();
    Next endOrWait(double now);
    bool skipLatePicture(double now);
    double compositionTime() const;
    void takeQueued(PicturePtr& slot);
    void show(const PicturePtr& picture);
    void reportPosition(double seconds);
    Next end(const std::string& error);
    void nap();

    PreviewJobs& jobs_;
    PreviewRun& run_;
    const double interval_ = av_q2d(av_inv_q(run_.rate));  // one picture's time, seconds
    std::chrono::steady_clock::time_point lastPosition_ = std::chrono::steady_clock::now() - kPositionInterval;
    PicturePtr pending_, following_;
    std::shared_ptr<PreviewFeed> feed_;
    bool fresh_ = true;  // the feed's first picture is still to be shown
};

// A seek waits for the picture of the feed before it (or its failure); then
// the newest one asked for replaces the feed.
bool PreviewPlayer::restartAtWaitingSeek() {
    std::optional<double> seek;
    {
        std::lock_guard<std::mutex> lock(run_.feedMutex);
        if (!fresh_ || !feed_ || feed_->pictures.drained()) seek.swap(run_.seekTo);
    }
    if (!seek) return false;
    pending_.reset();
    following_.reset();
    retireFeed(run_);
    startFeed(run_, *seek, false);
    feed_ = run_.currentFeed();
    fresh_ = true;
    return true;
}

// The clock starts with the first picture, so opening files costs no
// frames; after a seek the picture asked for shows even while paused.
PreviewPlayer::Next PreviewPlayer::showFirstPicture() {
    takeQueued(pending_);
    if (!pending_) {
        if (feed_->pictures.drained()) return end(feed_->pictures.error());
        return Next::Nap;
    }
    show(pending_);
    pending_.reset();
    fresh_ = false;
    if (!run_.soundClock) feed_->mark = run_.clock->now();
    feed_->soundOpen = true;
    // A held preview makes its sound when it goes on: a seek while held (a
    // dragged slider) opens no sound files.
    if (!run_.paused) startFeedSound(run_, feed_);
    reportPosition(feed_->startSeconds);
    return Next::Step;
}

// Playing on: the picture that is due goes to the window.
PreviewPlayer::Next PreviewPlayer::playOn() {
    startFeedSound(run_, feed_);  // resumed after a seek made while held
    takeQueued(pending_);
    const double now = compositionTime();
    if (std::chrono::steady_clock::now() - lastPosition_ >= kPositionInterval) reportPosition(now);
    if (!pending_) return endOrWait(now);
    if (pending_->pts > now + 1e-9) return Next::Nap;
    if (skipLatePicture(now)) return Next::Step;
    show(pending_);
    pending_ = std::move(following_);
    return Next::Step;
}

// No picture in hand: the end once the feed has drained and failed or
// reached the composition's end; otherwise the next picture is awaited.
PreviewPlayer::Next PreviewPlayer::endOrWait(double now) {
    if (feed_->pictures.drained()) {
        if (!feed_->pictures.error().empty()) return end(feed_->pictures.error());
        if (now >= run_.duration - 1e-9) {
            if (run_.callbacks.position) jobs_.deliver(run_, [&] { run_.callbacks.position(run_.duration); });
            return end({});
        }
    }
    return Next::Nap;
}

// Late: skip it when a later picture is due too; a slow renderer still
// shows what it manages to make.
bool PreviewPlayer::skipLatePicture(double now) {
    if (now < pending_->pts + interval_) return false;
    takeQueued(following_);
    if (!following_ || following_->pts > now) return false;
    pending_ = std::move(following_);
    return true;
}

// The feed's start plus the clock's run since the feed's mark; the start
// while the mark is not set yet.
double PreviewPlayer::compositionTime() const {
    const double mark = feed_->mark.load();
    return std::isnan(mark) ? feed_->startSeconds : feed_->startSeconds + std::max(0.0, run_.clock->now() - mark);
}

void PreviewPlayer::takeQueued(PicturePtr& slot) {
    if (slot) return;
    if (auto next = feed_->pictures.tryPop()) slot = std::move(*next);
}

void PreviewPlayer::show(const PicturePtr& picture) {
    if (run_.callbacks.picture) jobs_.deliver(run_, [&] { run_.callbacks.picture(picture); });
}

void PreviewPlayer::reportPosition(double seconds) {
    lastPosition_ = std::chrono::steady_clock::now();
    if (run_.callbacks.position)
        jobs_.deliver(run_, [&] { run_.callbacks.position(std::clamp(seconds, 0.0, run_.duration)); });
}

PreviewPlayer::Next PreviewPlayer::end(const std::string& error) {
    if (!error.empty() && !run_.stopping()) jobs_.setLastError(error);
    run_.ended = true;
    if (run_.callbacks.complete) jobs_.deliver(run_, [&] { run_.callbacks.complete(error); });
    return Next::End;
}

void PreviewPlayer::nap() {
    std::unique_lock<std::mutex> lock(run_.waitMutex);
    run_.wake.wait_for(lock, kPoll);
}

}  // namespace

struct PreviewJob::Impl {
    PreviewJobs jobs;
};

PreviewJob::PreviewJob() : impl_(std::make_unique<Impl>()) {}

PreviewJob::~PreviewJob() { stop(); }

bool PreviewJob::start(const Timeline& timeline, std::shared_ptr<PreviewClock> clock, PreviewCallbacks callbacks,
                       PreviewAudioFormat audio) {
    stop();
    auto run = std::make_shared<PreviewRun>();
    run->timeline = timeline;
    run->clock = clock ? std::move(clock) : std::shared_ptr<PreviewClock>(makeMonotonicClock());
    run->callbacks = std::move(callbacks);
    run->audioFormat = audio;
    run->soundClock = run->clock->countsPulledSound();
    std::string problem = checkComposition(timeline);
    if (problem.empty() &&
        (audio.sampleRate < 8000 || audio.sampleRate > 192000 || audio.channels < 1 || audio.channels > 8))
        problem = "The sound device's format is not usable";
    if (problem.empty()) {
        const PictureGrid grid = previewGrid(timeline.output);
        run->rate = grid.rate;
        run->width = grid.width;
        run->height = grid.height;
        run->frameCount = pictureCount(timeline.duration(), run->rate);
        run->duration = run->frameCount * av_q2d(av_inv_q(run->rate));
        run->soundCapacity = static_cast<size_t>(kSoundBufferSeconds * audio.sampleRate) * audio.channels;
    }
    PreviewJobs& jobs = impl_->jobs;
    if (!problem.empty()) {
        jobs.begin(run, problem, [&] {
            run->ended = true;
            run->thread = std::thread([&jobs, run, problem] {
                if (run->callbacks.complete) jobs.deliver(*run, [&] { run->callbacks.complete(problem); });
            });
        });
        return false;
    }
    jobs.begin(run, problem, [&] {
        startFeed(*run, 0.0, true);
        run->thread = std::thread([&jobs, run] {
            nameThisThread("preview-play");
            PreviewPlayer(jobs, *run).play();
            retireFeed(*run);
        });
    });
    return true;
}

void PreviewJob::pause() {
    std::shared_ptr<PreviewRun> run = impl_->jobs.current();
    if (!run || run->ended || run->paused) return;
    run->paused = true;
    run->clock->setPaused(true);
}

void PreviewJob::resume() {
    std::shared_ptr<PreviewRun> run = impl_->jobs.current();
    if (!run || !run->paused) return;
    run->clock->setPaused(false);
    {
        std::lock_guard<std::mutex> lock(run->waitMutex);
        run->paused = false;
    }
    run->wake.notify_all();
}

bool PreviewJob::seek(double seconds, std::string* refusal) {
    const auto refuse = [&](const std::string& why) {
        if (refusal) *refusal = why;
        return false;
    };
    std::shared_ptr<PreviewRun> run = impl_->jobs.current();
    if (!run || run->ended) return refuse("No preview is playing");
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > run->duration + 1e-9) {
        std::ostringstream why;
        why.precision(2);
        why << std::fixed << "The time " << seconds << " s is outside the movie, which runs from 0.00 to "
            << run->duration << " s";
        return refuse(why.str());
    }
    {
        std::lock_guard<std::mutex> lock(run->feedMutex);
        run->seekTo = std::min(seconds, run->duration);
    }
    run->wake.notify_all();
    if (refusal) refusal->clear();
    return true;
}

void PreviewJob::stop() { impl_->jobs.stop(); }

size_t PreviewJob::pullAudio(float* out, size_t frames) {
    std::shared_ptr<PreviewRun> run = impl_->jobs.current();
    const int channels = run ? run->audioFormat.channels : 2;
    std::fill(out, out + frames * channels, 0.0f);
    if (!run) return frames;
    const auto answer = [&](size_t n) {
        run->pulledFrames += static_cast<int64_t>(n);
        return n;
    };
    if (run->paused || run->ended) return answer(frames);
    std::shared_ptr<PreviewFeed> feed = run->currentFeed();
    // Before the feed's first picture shows (the start, or a seek) the sound
    // waits, and so does a clock that counts it.
    if (!feed || !feed->soundOpen) return 0;
    // The clock reaches a feed's first sound when it has counted every frame before it.
    std::optional<double> clockNow;
    if (run->soundClock) clockNow = static_cast<double>(run->pulledFrames.load()) / run->audioFormat.sampleRate;
    return answer(feed->takeSound(out, frames, channels, clockNow));
}

bool PreviewJob::running() const { return impl_->jobs.running(); }

bool PreviewJob::paused() const {
    std::shared_ptr<PreviewRun> run = impl_->jobs.current();
    return run && run->paused;
}

std::string PreviewJob::lastError() const { return impl_->jobs.lastError(); }

}  // namespace engine
