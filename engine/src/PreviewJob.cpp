// Threads of a preview run:
//  - a feed makes the composition from one time on: its render thread makes
//    pictures (decode, composite, to RGB) into a queue of a few pictures and
//    blocks while it is full; its sound thread makes interleaved float sound
//    into a ring of half a second that the sound device drains through
//    pullAudio(). A seek replaces the feed by one that starts at the new time.
//  - the job thread hands each picture over when the clock reaches it,
//    drops late ones, reports positions and the natural end, and runs seeks:
//    it retires the old feed, starts the new one and shows its first picture
//    at once, paused or not. A seek that comes while the feed of the one
//    before has not shown its picture yet waits for that picture, and only
//    the newest waiting seek is run: a dragged slider shows pictures as it
//    goes instead of a queue of stale ones.
//  - the pictures' composer outlives the feeds: a retired feed hands it back
//    to the run and the next feed moves it, with its files and decoders
//    still open, to the new time. A seek's feed makes its sound once its
//    first picture shows, so the picture does not share the machine with
//    the opening of the sound files.
// The composition's time is the feed's start plus the clock's run since the
// feed's mark: the moment its first picture was shown, or, with a clock
// that counts the sound pulled, the moment its first sound is heard, so
// picture and sound resume together.
// stop() marks the run stopped and raises the abort flags (so no callback
// starts after), waits for a callback in flight under callbackLock, and
// joins the job thread, which retires its feed on the way out.
#include "engine/PreviewJob.h"

#include "AudioComposer.h"
#include "CompositionCheck.h"
#include "FrameQueue.h"
#include "OutputProfile.h"
#include "PictureConverter.h"
#include "ThreadName.h"
#include "VideoComposer.h"
#include "engine/EngineError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace engine {

namespace {

constexpr size_t kQueuedPictures = 4;
constexpr double kSoundBufferSeconds = 0.5;
constexpr int kSoundChunk = 1024;
constexpr auto kPositionInterval = std::chrono::milliseconds(100);
constexpr auto kPoll = std::chrono::milliseconds(2);
// A held render thread is woken by resume, retire and stop (under waitMutex);
// it also looks again this often.
constexpr auto kHeldCheck = std::chrono::milliseconds(50);
constexpr double kNoMark = std::numeric_limits<double>::quiet_NaN();

using PicturePtr = std::shared_ptr<const Picture>;

void joinUnlessSelf(std::thread& t) {
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
}

}  // namespace

// The composition from one frame on: pictures and sound made ahead of the clock.
struct PreviewFeed {
    int64_t firstFrame = 0;
    double startSeconds = 0.0;  // the composition's time at the feed's start
    AbortFlag abort;
    FrameQueue<PicturePtr> pictures{kQueuedPictures};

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
    std::atomic<double> mark{kNoMark};

    std::thread renderThread, soundThread;

    void retire() {
        abort.raise();
        pictures.close();
        {
            std::lock_guard<std::mutex> lock(soundMutex);
            soundSpace.notify_all();
        }
        joinUnlessSelf(renderThread);
        joinUnlessSelf(soundThread);
    }
};

struct PreviewRun {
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
    AbortFlag abort;
    std::atomic<bool> stopped{false};  // a callback runs under callbackLock only while false
    std::atomic<bool> paused{false};
    std::atomic<bool> ended{false};

    std::mutex feedMutex;  // guards feed and seekTo
    std::shared_ptr<PreviewFeed> feed;
    std::optional<double> seekTo;  // asked for, not yet taken by the job thread

    std::atomic<int64_t> pulledFrames{0};  // every frame pullAudio answered for

    // The composer the last feed used, open; guarded by feedMutex. One
    // render thread runs at a time (a feed is retired before the next starts).
    std::unique_ptr<VideoComposer> spareVideo;

    std::mutex waitMutex;  // for the job thread's waits
    std::condition_variable wake;

    std::thread jobThread;

    bool stopping() const { return abort.raised(); }
    std::shared_ptr<PreviewFeed> currentFeed() {
        std::lock_guard<std::mutex> lock(feedMutex);
        return feed;
    }
};

struct PreviewJob::Impl {
    mutable std::mutex mutex;  // guards run and lastError
    std::shared_ptr<PreviewRun> run;
    std::string lastError;
    std::recursive_mutex callbackLock;

    template <typename F>
    void deliver(PreviewRun& r, F&& call) {
        std::lock_guard<std::recursive_mutex> lock(callbackLock);
        if (!r.stopped) call();
    }

    std::shared_ptr<PreviewRun> current() const {
        std::lock_guard<std::mutex> lock(mutex);
        return run;
    }

    // soundAtOnce false: the feed's sound starts with its first picture (startSound).
    void startFeed(PreviewRun& r, double seconds, bool soundAtOnce);
    void startSound(PreviewRun& r, const std::shared_ptr<PreviewFeed>& feed);
    void retireFeed(PreviewRun& r);
    void render(PreviewRun& r, PreviewFeed& feed);
    void makeSound(PreviewRun& r, PreviewFeed& feed);
    void play(PreviewRun& r);
    void finish(PreviewRun& r, const std::string& error);
};

// The picture due at `seconds`: the last frame that began by then.
static int64_t frameAt(const PreviewRun& r, double seconds) {
    const int64_t index = static_cast<int64_t>(std::floor(seconds * av_q2d(r.rate) + 1e-6));
    return std::clamp<int64_t>(index, 0, r.frameCount - 1);
}

void PreviewJob::Impl::startFeed(PreviewRun& r, double seconds, bool soundAtOnce) {
    auto feed = std::make_shared<PreviewFeed>();
    feed->firstFrame = frameAt(r, seconds);
    feed->startSeconds = seconds;
    std::lock_guard<std::mutex> lock(r.feedMutex);
    if (r.stopping()) return;  // stop() has already looked for a feed to end
    r.feed = feed;
    PreviewRun* run = &r;
    // The threads hold the feed; the run outlives them (the job thread joins them).
    feed->renderThread = std::thread([this, run, feed] {
        nameThisThread("preview-render");
        render(*run, *feed);
    });
    if (soundAtOnce) startSound(r, feed);
}

void PreviewJob::Impl::startSound(PreviewRun& r, const std::shared_ptr<PreviewFeed>& feed) {
    if (feed->soundThread.joinable()) return;
    PreviewRun* run = &r;
    feed->soundThread = std::thread([this, run, feed] {
        nameThisThread("preview-sound");
        makeSound(*run, *feed);
    });
}

void PreviewJob::Impl::retireFeed(PreviewRun& r) {
    std::shared_ptr<PreviewFeed> old;
    {
        std::lock_guard<std::mutex> lock(r.feedMutex);
        old = std::move(r.feed);
    }
    if (!old) return;
    {
        // Under the lock a held render thread waits with, so it cannot miss the wake.
        std::lock_guard<std::mutex> lock(r.waitMutex);
        old->abort.raise();
    }
    r.wake.notify_all();
    old->retire();
}

void PreviewJob::Impl::render(PreviewRun& r, PreviewFeed& feed) {
    std::unique_ptr<VideoComposer> video;
    {
        std::lock_guard<std::mutex> lock(r.feedMutex);
        video = std::move(r.spareVideo);
    }
    const auto handBack = [&] {
        std::lock_guard<std::mutex> lock(r.feedMutex);
        r.spareVideo = std::move(video);
    };
    try {
        // The run's abort, not the feed's: a retired feed lets the picture in
        // hand finish, so the composer it hands back is whole. Only stop() cuts it short.
        if (video) {
            video->seek(feed.firstFrame);
        } else {
            video = std::make_unique<VideoComposer>(r.timeline, r.width, r.height, r.rate, &r.abort, DecodeFor::Preview);
            video->skipTo(feed.firstFrame);
        }
        PictureConverter converter(r.width, r.height);
        int64_t index = feed.firstFrame;
        while (FramePtr frame = video->next()) {
            double pts = static_cast<double>(index++) * r.rate.den / r.rate.num;
            if (!feed.pictures.push(converter.convert(frame.get(), pts))) return handBack();
            // Held, the picture made is the one shown: nothing more until the
            // resume, so a seek after it does not wait for pictures nobody sees.
            std::unique_lock<std::mutex> lock(r.waitMutex);
            while (r.paused && !feed.abort.raised() && !r.stopping()) r.wake.wait_for(lock, kHeldCheck);
        }
        feed.pictures.finish();
        handBack();
    } catch (const std::exception& e) {
        feed.pictures.finish(e.what());  // the composer goes with its fault; a later feed makes a new one
    }
}

void PreviewJob::Impl::makeSound(PreviewRun& r, PreviewFeed& feed) {
    try {
        const int channels = r.audioFormat.channels;
        AudioComposer audio(r.timeline, r.audioFormat.sampleRate, channels, r.duration, &feed.abort);
        audio.skipTo(std::llround(feed.startSeconds * r.audioFormat.sampleRate));
        std::vector<std::vector<float>> planar(channels, std::vector<float>(kSoundChunk));
        std::vector<float*> planes;
        for (auto& p : planar) planes.push_back(p.data());
        for (;;) {
            int n = audio.next(kSoundChunk, planes.data());
            if (n <= 0) break;
            std::unique_lock<std::mutex> lock(feed.soundMutex);
            feed.soundSpace.wait(lock, [&] {
                return feed.abort.raised() || feed.sound.size() + n * channels <= r.soundCapacity;
            });
            if (feed.abort.raised()) return;
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) feed.sound.push_back(planar[c][i]);
        }
    } catch (const std::exception&) {
        // The pictures report the failure; the sound just ends.
    }
    std::lock_guard<std::mutex> lock(feed.soundMutex);
    feed.soundDone = true;
}

void PreviewJob::Impl::finish(PreviewRun& r, const std::string& error) {
    if (!error.empty()) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!r.stopping()) lastError = error;
    }
    r.ended = true;
    if (r.callbacks.complete) deliver(r, [&] { r.callbacks.complete(error); });
}

void PreviewJob::Impl::play(PreviewRun& r) {
    const double interval = av_q2d(av_inv_q(r.rate));
    auto lastPosition = std::chrono::steady_clock::now() - kPositionInterval;
    PicturePtr pending, following;
    std::shared_ptr<PreviewFeed> feed = r.currentFeed();
    bool fresh = true;  // the feed's first picture is still to be shown
    auto nap = [&] {
        std::unique_lock<std::mutex> lock(r.waitMutex);
        r.wake.wait_for(lock, kPoll);
    };
    auto reportPosition = [&](double seconds) {
        lastPosition = std::chrono::steady_clock::now();
        if (r.callbacks.position) deliver(r, [&] { r.callbacks.position(std::clamp(seconds, 0.0, r.duration)); });
    };
    while (!r.stopping()) {
        std::optional<double> seek;
        {
            // A seek waits for the picture of the feed before it (or its failure).
            std::lock_guard<std::mutex> lock(r.feedMutex);
            if (!fresh || !feed || feed->pictures.drained()) seek.swap(r.seekTo);
        }
        if (seek) {
            pending.reset();
            following.reset();
            retireFeed(r);
            startFeed(r, *seek, false);
            feed = r.currentFeed();
            fresh = true;
            continue;
        }
        if (!feed) return;  // stopped while a feed started
        if (fresh) {
            // The clock starts with the first picture, so opening files costs
            // no frames; after a seek the picture asked for shows even while paused.
            if (!pending) {
                if (auto next = feed->pictures.tryPop()) pending = std::move(*next);
            }
            if (!pending) {
                if (feed->pictures.drained()) return finish(r, feed->pictures.error());
                nap();
                continue;
            }
            if (r.callbacks.picture) deliver(r, [&] { r.callbacks.picture(pending); });
            pending.reset();
            fresh = false;
            if (!r.soundClock) feed->mark = r.clock->now();
            feed->soundOpen = true;
            // A held preview makes its sound when it goes on: a seek while
            // held (a dragged slider) opens no sound files.
            if (!r.paused) startSound(r, feed);
            reportPosition(feed->startSeconds);
            continue;
        }
        if (r.paused) {
            nap();
            continue;
        }
        startSound(r, feed);  // resumed after a seek made while held
        if (!pending) {
            if (auto next = feed->pictures.tryPop()) pending = std::move(*next);
        }
        const double mark = feed->mark.load();
        const double now =
            std::isnan(mark) ? feed->startSeconds : feed->startSeconds + std::max(0.0, r.clock->now() - mark);
        if (std::chrono::steady_clock::now() - lastPosition >= kPositionInterval) reportPosition(now);
        if (!pending) {
            if (feed->pictures.drained()) {
                if (!feed->pictures.error().empty()) return finish(r, feed->pictures.error());
                if (now >= r.duration - 1e-9) {
                    if (r.callbacks.position) deliver(r, [&] { r.callbacks.position(r.duration); });
                    return finish(r, {});
                }
            }
            nap();
            continue;
        }
        if (pending->pts > now + 1e-9) {
            nap();
            continue;
        }
        // Late: skip it when a later picture is due too; a slow renderer
        // still shows what it manages to make.
        if (now >= pending->pts + interval) {
            if (!following) {
                if (auto next = feed->pictures.tryPop()) following = std::move(*next);
            }
            if (following && following->pts <= now) {
                pending = std::move(following);
                continue;
            }
        }
        if (r.callbacks.picture) deliver(r, [&] { r.callbacks.picture(pending); });
        pending = std::move(following);
    }
}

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
    if (problem.empty() && (audio.sampleRate < 8000 || audio.sampleRate > 192000 || audio.channels < 1 ||
                            audio.channels > 8))
        problem = "The sound device's format is not usable";
    if (problem.empty()) {
        run->rate = outputFrameRate(timeline.output.frameRate, false);
        run->width = std::max(2, timeline.output.width & ~1);
        run->height = std::max(2, timeline.output.height & ~1);
        run->frameCount = std::max<int64_t>(1, std::llround(timeline.duration() * av_q2d(run->rate)));
        run->duration = run->frameCount * av_q2d(av_inv_q(run->rate));
        run->soundCapacity = static_cast<size_t>(kSoundBufferSeconds * audio.sampleRate) * audio.channels;
    }
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->lastError = problem;
    impl_->run = run;
    Impl* impl = impl_.get();
    if (!problem.empty()) {
        run->ended = true;
        run->jobThread = std::thread([impl, run, problem] {
            if (run->callbacks.complete) impl->deliver(*run, [&] { run->callbacks.complete(problem); });
        });
        return false;
    }
    impl->startFeed(*run, 0.0, true);
    run->jobThread = std::thread([impl, run] {
        nameThisThread("preview-play");
        impl->play(*run);
        impl->retireFeed(*run);
    });
    return true;
}

void PreviewJob::pause() {
    std::shared_ptr<PreviewRun> run = impl_->current();
    if (!run || run->ended || run->paused) return;
    run->paused = true;
    run->clock->setPaused(true);
}

void PreviewJob::resume() {
    std::shared_ptr<PreviewRun> run = impl_->current();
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
    std::shared_ptr<PreviewRun> run = impl_->current();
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

void PreviewJob::stop() {
    std::shared_ptr<PreviewRun> run;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        run = std::move(impl_->run);
    }
    if (!run) return;
    run->stopped = true;
    {
        std::lock_guard<std::mutex> lock(run->waitMutex);
        run->abort.raise();
    }
    { std::lock_guard<std::recursive_mutex> lock(impl_->callbackLock); }  // a callback in flight ends first
    if (auto feed = run->currentFeed()) {
        // Unblocks the feed's threads at once; the job thread joins them.
        feed->abort.raise();
        feed->pictures.close();
        std::lock_guard<std::mutex> lock(feed->soundMutex);
        feed->soundSpace.notify_all();
    }
    run->wake.notify_all();
    joinUnlessSelf(run->jobThread);
}

size_t PreviewJob::pullAudio(float* out, size_t frames) {
    std::shared_ptr<PreviewRun> run = impl_->current();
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
    std::lock_guard<std::mutex> lock(feed->soundMutex);
    const size_t copied = std::min(frames, feed->sound.size() / channels);
    if (copied > 0 && !feed->soundHeard && run->soundClock) {
        // The clock reaches this sound's first frame when it has counted every frame before it.
        feed->soundHeard = true;
        feed->mark = static_cast<double>(run->pulledFrames.load()) / run->audioFormat.sampleRate;
    }
    std::copy_n(feed->sound.begin(), copied * channels, out);
    feed->sound.erase(feed->sound.begin(), feed->sound.begin() + copied * channels);
    feed->soundSpace.notify_one();
    if (copied == 0 && feed->soundDone) return answer(frames);
    return answer(copied);
}

bool PreviewJob::running() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->run && !impl_->run->ended;
}

bool PreviewJob::paused() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->run && impl_->run->paused;
}

std::string PreviewJob::lastError() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->lastError;
}

long PreviewJob::renderUnpaced(const Timeline& timeline) {
    const std::string problem = checkComposition(timeline);
    if (!problem.empty()) throw EngineError(ErrorKind::InvalidInput, problem);
    const int width = std::max(2, timeline.output.width & ~1);
    const int height = std::max(2, timeline.output.height & ~1);
    const AVRational rate = outputFrameRate(timeline.output.frameRate, false);
    VideoComposer video(timeline, width, height, rate, nullptr, DecodeFor::Preview);
    PictureConverter converter(width, height);
    long count = 0;
    while (FramePtr frame = video.next()) {
        converter.convert(frame.get(), static_cast<double>(count) * rate.den / rate.num);
        ++count;
    }
    return count;
}

}  // namespace engine
