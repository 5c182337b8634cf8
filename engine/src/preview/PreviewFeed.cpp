#include "preview/PreviewFeed.h"

#include "common/ThreadName.h"
#include "compose/AudioComposer.h"
#include "compose/VideoComposer.h"
#include "preview/PictureConverter.h"
#include "preview/PreviewRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

namespace engine {

namespace {

constexpr size_t kQueuedPictures = 4;
constexpr int kSoundChunk = 1024;
// A held render thread is woken by resume, retire and stop (under waitMutex);
// it also looks again this often.
constexpr auto kHeldCheck = std::chrono::milliseconds(50);
constexpr double kNoMark = std::numeric_limits<double>::quiet_NaN();

// The render thread: the feed's pictures, until the composition ends, the
// feed is retired or the run stops.
void renderPictures(PreviewRun& r, PreviewFeed& feed) {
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
            video =
                std::make_unique<VideoComposer>(r.timeline, r.width, r.height, r.rate, &r.abort, DecodeFor::Preview);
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

// The sound thread: the feed's sound into its ring, which holds at most the
// run's soundCapacity samples.
void makeSound(PreviewRun& r, PreviewFeed& feed) {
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
            feed.soundSpace.wait(
                lock, [&] { return feed.abort.raised() || feed.sound.size() + n * channels <= r.soundCapacity; });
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

}  // namespace

PreviewFeed::PreviewFeed(int64_t first, double start)
    : firstFrame(first), startSeconds(start), pictures(kQueuedPictures), mark(kNoMark) {}

void PreviewFeed::unblock() {
    abort.raise();
    pictures.close();
    std::lock_guard<std::mutex> lock(soundMutex);
    soundSpace.notify_all();
}

void PreviewFeed::retire() {
    unblock();
    joinUnlessSelf(renderThread);
    joinUnlessSelf(soundThread);
}

size_t PreviewFeed::takeSound(float* out, size_t frames, int channels, std::optional<double> clockAtFirstSound) {
    std::lock_guard<std::mutex> lock(soundMutex);
    const size_t copied = std::min(frames, sound.size() / channels);
    if (copied > 0 && !soundHeard && clockAtFirstSound) {
        soundHeard = true;
        mark = *clockAtFirstSound;
    }
    std::copy_n(sound.begin(), copied * channels, out);
    sound.erase(sound.begin(), sound.begin() + copied * channels);
    soundSpace.notify_one();
    if (copied == 0 && soundDone) return frames;
    return copied;
}

void startFeed(PreviewRun& r, double seconds, bool soundAtOnce) {
    auto feed = std::make_shared<PreviewFeed>(r.frameAt(seconds), seconds);
    std::lock_guard<std::mutex> lock(r.feedMutex);
    if (r.stopping()) return;  // stop() has already looked for a feed to end
    r.feed = feed;
    PreviewRun* run = &r;
    // The threads hold the feed; the run outlives them (the job thread joins them).
    feed->renderThread = std::thread([run, feed] {
        nameThisThread("preview-render");
        renderPictures(*run, *feed);
    });
    if (soundAtOnce) startFeedSound(r, feed);
}

void startFeedSound(PreviewRun& r, const std::shared_ptr<PreviewFeed>& feed) {
    if (feed->soundThread.joinable()) return;
    PreviewRun* run = &r;
    feed->soundThread = std::thread([run, feed] {
        nameThisThread("preview-sound");
        makeSound(*run, *feed);
    });
}

void retireFeed(PreviewRun& r) {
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

}  // namespace engine
