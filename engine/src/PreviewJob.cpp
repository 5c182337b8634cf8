// Threads of a preview run:
//  - the render thread makes pictures (decode, composite, to RGB) into a
//    queue of a few pictures and blocks while it is full;
//  - the sound thread makes interleaved float sound into a ring of half a
//    second that the sound device drains through pullAudio();
//  - the job thread hands each picture over when the clock reaches it,
//    drops late ones, reports positions and the natural end.
// stop() marks the run stopped and raises the abort flag (so no callback
// starts after), waits for a callback in flight under callbackLock, closes
// the queues and joins the threads.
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
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace engine {

namespace {

constexpr size_t kQueuedPictures = 4;
constexpr double kSoundBufferSeconds = 0.5;
constexpr int kSoundChunk = 1024;
constexpr auto kPositionInterval = std::chrono::milliseconds(100);
constexpr auto kPoll = std::chrono::milliseconds(2);

using PicturePtr = std::shared_ptr<const Picture>;

void joinUnlessSelf(std::thread& t) {
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
}

}  // namespace

struct PreviewRun {
    Timeline timeline;
    std::shared_ptr<PreviewClock> clock;
    PreviewCallbacks callbacks;
    PreviewAudioFormat audioFormat;
    AVRational rate{25, 1};
    int width = 0, height = 0;
    int64_t frameCount = 0;
    double duration = 0.0;
    AbortFlag abort;
    std::atomic<bool> stopped{false};  // a callback runs under callbackLock only while false
    std::atomic<bool> paused{false};
    std::atomic<bool> ended{false};

    FrameQueue<PicturePtr> pictures{kQueuedPictures};

    // Sound ring, interleaved; guarded by soundMutex.
    std::mutex soundMutex;
    std::condition_variable soundSpace;
    std::deque<float> sound;
    size_t soundCapacity = 0;
    bool soundDone = false;

    std::mutex waitMutex;  // for the job thread's waits
    std::condition_variable wake;

    std::thread renderThread, soundThread, jobThread;

    bool stopping() const { return abort.raised(); }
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

    void render(PreviewRun& r);
    void makeSound(PreviewRun& r);
    void play(PreviewRun& r);
    void finish(PreviewRun& r, const std::string& error);
};

void PreviewJob::Impl::render(PreviewRun& r) {
    try {
        VideoComposer video(r.timeline, r.width, r.height, r.rate, &r.abort);
        PictureConverter converter(r.width, r.height);
        int64_t index = 0;
        while (FramePtr frame = video.next()) {
            double pts = static_cast<double>(index++) * r.rate.den / r.rate.num;
            if (!r.pictures.push(converter.convert(frame.get(), pts))) return;
        }
        r.pictures.finish();
    } catch (const std::exception& e) {
        r.pictures.finish(e.what());
    }
}

void PreviewJob::Impl::makeSound(PreviewRun& r) {
    try {
        const int channels = r.audioFormat.channels;
        AudioComposer audio(r.timeline, r.audioFormat.sampleRate, channels, r.frameCount * av_q2d(av_inv_q(r.rate)),
                            &r.abort);
        std::vector<std::vector<float>> planar(channels, std::vector<float>(kSoundChunk));
        std::vector<float*> planes;
        for (auto& p : planar) planes.push_back(p.data());
        for (;;) {
            int n = audio.next(kSoundChunk, planes.data());
            if (n <= 0) break;
            std::unique_lock<std::mutex> lock(r.soundMutex);
            r.soundSpace.wait(lock, [&] { return r.stopping() || r.sound.size() + n * channels <= r.soundCapacity; });
            if (r.stopping()) return;
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) r.sound.push_back(planar[c][i]);
        }
    } catch (const std::exception&) {
        // The pictures report the failure; the sound just ends.
    }
    std::lock_guard<std::mutex> lock(r.soundMutex);
    r.soundDone = true;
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
    auto nap = [&] {
        std::unique_lock<std::mutex> lock(r.waitMutex);
        r.wake.wait_for(lock, kPoll);
    };
    // The clock starts with the first picture, so opening files costs no frames.
    while (!r.stopping() && !pending) {
        if (auto next = r.pictures.tryPop()) pending = std::move(*next);
        else if (r.pictures.drained()) break;
        else nap();
    }
    while (!r.stopping()) {
        if (r.paused) {
            nap();
            continue;
        }
        if (!pending) {
            if (auto next = r.pictures.tryPop()) pending = std::move(*next);
        }
        const double now = r.clock->now();
        auto wall = std::chrono::steady_clock::now();
        if (wall - lastPosition >= kPositionInterval && r.callbacks.position) {
            lastPosition = wall;
            deliver(r, [&] { r.callbacks.position(std::clamp(now, 0.0, r.duration)); });
        }
        if (!pending) {
            if (r.pictures.drained()) {
                if (!r.pictures.error().empty()) return finish(r, r.pictures.error());
                if (now >= r.duration - 1e-9) {
                    if (r.callbacks.position) deliver(r, [&] { r.callbacks.position(r.duration); });
                    return finish(r, {});
                }
            }
            nap();
            continue;
        }
        if (pending->pts > now) {
            nap();
            continue;
        }
        // Late: skip it when a later picture is due too; a slow renderer
        // still shows what it manages to make.
        if (now >= pending->pts + interval) {
            if (!following) {
                if (auto next = r.pictures.tryPop()) following = std::move(*next);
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
    run->renderThread = std::thread([impl, run] {
        nameThisThread("preview-render");
        impl->render(*run);
    });
    run->soundThread = std::thread([impl, run] {
        nameThisThread("preview-sound");
        impl->makeSound(*run);
    });
    run->jobThread = std::thread([impl, run] {
        nameThisThread("preview-play");
        impl->play(*run);
    });
    return true;
}

void PreviewJob::pause() {
    std::shared_ptr<PreviewRun> run;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        run = impl_->run;
    }
    if (!run || run->ended || run->paused) return;
    run->paused = true;
    run->clock->setPaused(true);
}

void PreviewJob::resume() {
    std::shared_ptr<PreviewRun> run;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        run = impl_->run;
    }
    if (!run || !run->paused) return;
    run->clock->setPaused(false);
    run->paused = false;
    run->wake.notify_all();
}

void PreviewJob::stop() {
    std::shared_ptr<PreviewRun> run;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        run = std::move(impl_->run);
    }
    if (!run) return;
    run->stopped = true;
    run->abort.raise();
    { std::lock_guard<std::recursive_mutex> lock(impl_->callbackLock); }  // a callback in flight ends first
    run->pictures.close();
    {
        std::lock_guard<std::mutex> lock(run->soundMutex);
        run->soundSpace.notify_all();
    }
    run->wake.notify_all();
    joinUnlessSelf(run->renderThread);
    joinUnlessSelf(run->soundThread);
    joinUnlessSelf(run->jobThread);
}

size_t PreviewJob::pullAudio(float* out, size_t frames) {
    std::shared_ptr<PreviewRun> run;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        run = impl_->run;
    }
    const int channels = run ? run->audioFormat.channels : 2;
    std::fill(out, out + frames * channels, 0.0f);
    if (!run || run->paused || run->ended) return frames;
    std::lock_guard<std::mutex> lock(run->soundMutex);
    const size_t copied = std::min(frames, run->sound.size() / channels);
    std::copy_n(run->sound.begin(), copied * channels, out);
    run->sound.erase(run->sound.begin(), run->sound.begin() + copied * channels);
    run->soundSpace.notify_one();
    if (copied == 0 && run->soundDone) return frames;
    return copied;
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
    if (!problem.empty()) throw EngineError(problem);
    const int width = std::max(2, timeline.output.width & ~1);
    const int height = std::max(2, timeline.output.height & ~1);
    const AVRational rate = outputFrameRate(timeline.output.frameRate, false);
    VideoComposer video(timeline, width, height, rate, nullptr);
    PictureConverter converter(width, height);
    long count = 0;
    while (FramePtr frame = video.next()) {
        converter.convert(frame.get(), static_cast<double>(count) * rate.den / rate.num);
        ++count;
    }
    return count;
}

}  // namespace engine
