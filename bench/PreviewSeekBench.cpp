// Measures how fast the preview follows a position slider: the time from a
// seek to its picture, and how many pictures a second reach the window while
// the slider is dragged (a seek every 16 ms, as a pointer moves). The
// preview is paused, as a user holds it to look for a place; no sound device.
//
//   splicora-bench-preview-seek A B WIDTHxHEIGHT RATE
//
// The composition is A then B, each whole, with a fade from 1 s before to
// 1 s after the cut. Prints one line:
//   seek-median MS seek-max MS drag-pictures-per-s N drag-final MS seek-cpu MS
// seek-cpu is the process's CPU time per single seek (all threads), which a
// busy machine does not stretch as it stretches the wall times.
#include "engine/LibraryLog.h"
#include "engine/PreviewJob.h"
#include "engine/Probe.h"
#include "engine/Timeline.h"
#include "engine/Transitions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

double msSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Pictures handed to the "window", with when they came.
struct Window {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<Clock::time_point, double>> shown;  // (when, pts)

    void add(double pts) {
        std::lock_guard<std::mutex> lock(mutex);
        shown.emplace_back(Clock::now(), pts);
        changed.notify_all();
    }
    // Waits for a picture showing `pts` (within half a frame) after index `from`; false after 5 s.
    bool waitFor(double pts, double halfFrame, size_t from) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] {
            for (size_t i = from; i < shown.size(); ++i)
                if (std::abs(shown[i].second - pts) <= halfFrame) return true;
            return false;
        });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return shown.size();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s A B WIDTHxHEIGHT RATE\n", argv[0]);
        return 2;
    }
    try {
        engine::quietLibraryLog();
        engine::Timeline timeline;
        if (std::sscanf(argv[3], "%dx%d", &timeline.output.width, &timeline.output.height) != 2) {
            std::fprintf(stderr, "bad size %s\n", argv[3]);
            return 2;
        }
        const double rate = std::atof(argv[4]);
        timeline.output.frameRate = rate;
        double length = 0.0;
        for (const char* path : {argv[1], argv[2]}) {
            const engine::MediaInfo info = engine::probeMedia(path);
            length += info.duration;
            if (!timeline.addVideoClip(path, 0.0, info.duration, engine::ResizeMode::Stretch) ||
                !timeline.addAudioClip(path, 0.0, info.duration)) {
                std::fprintf(stderr, "%s refused: %s\n", path, timeline.lastRefusal().c_str());
                return 1;
            }
        }
        int fade = 0;
        const auto& transitions = engine::transitionList();
        for (size_t i = 0; i < transitions.size(); ++i)
            if (transitions[i].xfadeName == "fade") fade = static_cast<int>(i);
        timeline.addTransition(fade, -1.0, 1.0);

        Window window;
        engine::PreviewCallbacks callbacks;
        callbacks.picture = [&](std::shared_ptr<const engine::Picture> p) { window.add(p->pts); };
        engine::PreviewJob job;
        if (!job.start(timeline, engine::makeMonotonicClock(), callbacks)) {
            std::fprintf(stderr, "the preview did not start: %s\n", job.lastError().c_str());
            return 1;
        }
        const double frame = 1.0 / rate;
        const auto frameStart = [&](double t) { return std::floor(t * rate + 1e-6) / rate; };
        if (!window.waitFor(0.0, frame / 2, 0)) throw std::runtime_error("no first picture");
        job.pause();

        // Single seeks to places between key pictures, across both clips.
        const double places[] = {3.7, 12.3, 25.1, 7.9, 33.4, 18.6, 1.3, 29.8, 15.5, 36.2};
        std::vector<double> latencies;
        const double cpuBefore = cpuMs();
        for (double place : places) {
            const double at = std::min(place, length - 1.0);
            const size_t before = window.count();
            const auto began = Clock::now();
            if (!job.seek(at)) throw std::runtime_error("seek refused");
            if (!window.waitFor(frameStart(at), frame / 2, before)) throw std::runtime_error("no picture after a seek");
            latencies.push_back(msSince(began));
        }
        const double cpuPerSeek = (cpuMs() - cpuBefore) / latencies.size();
        std::sort(latencies.begin(), latencies.end());

        // A drag over 3 s of wall time across most of the movie, one seek every 16 ms.
        const size_t before = window.count();
        const auto dragStart = Clock::now();
        const double dragSeconds = 3.0, from = 2.0, to = length - 2.0;
        double last = from;
        for (;;) {
            const double elapsed = msSince(dragStart) / 1000.0;
            if (elapsed >= dragSeconds) break;
            last = from + (to - from) * elapsed / dragSeconds;
            job.seek(last);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        const size_t during = window.count() - before;
        const auto released = Clock::now();
        const size_t afterDrag = window.count();
        if (!window.waitFor(frameStart(last), frame / 2, afterDrag - std::min<size_t>(afterDrag, 1)) &&
            !window.waitFor(frameStart(last), frame / 2, before))
            throw std::runtime_error("the drag's last place never showed");
        const double final = msSince(released);
        job.stop();

        std::printf("seek-median %.0f seek-max %.0f drag-pictures-per-s %.1f drag-final %.0f seek-cpu %.0f\n",
                    latencies[latencies.size() / 2], latencies.back(), during / dragSeconds, final, cpuPerSeek);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
