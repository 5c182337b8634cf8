// Plays a two-clip composition through the preview job in real time (the
// wall clock paces it, as with no sound device) and measures the gaps
// between the pictures it hands over: the largest of the whole run, the
// largest around the start of the transition, how long a seek takes to
// show its picture, and the largest gap after the seek. A gap longer than
// two frame intervals is a visible stall.
//
//   splicora-bench-preview-gaps A B WIDTHxHEIGHT RATE CLIP_SECONDS SEEK_AT SEEK_TO [B_FROM]
//
// Each clip plays CLIP_SECONDS, A from its start, B from B_FROM (default 0;
// a point far from a key picture makes B's first picture costly); a fade
// runs from 1 s before to 1 s after the cut; when the preview reaches
// SEEK_AT it is moved to SEEK_TO.
#include "engine/LibraryLog.h"
#include "engine/PreviewJob.h"
#include "engine/Timeline.h"
#include "engine/Transitions.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Shown {
    Clock::time_point at;
    double pts;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8 && argc != 9) {
        std::fprintf(stderr, "usage: %s A B WIDTHxHEIGHT RATE CLIP_SECONDS SEEK_AT SEEK_TO [B_FROM]\n", argv[0]);
        return 2;
    }
    try {
        engine::quietLibraryLog();  // reads cut short by the seek are expected, as in the program
        engine::Timeline timeline;
        if (std::sscanf(argv[3], "%dx%d", &timeline.output.width, &timeline.output.height) != 2) {
            std::fprintf(stderr, "bad size %s\n", argv[3]);
            return 2;
        }
        timeline.output.frameRate = std::atof(argv[4]);
        const double clip = std::atof(argv[5]);
        const double seekAt = std::atof(argv[6]);
        const double seekTo = std::atof(argv[7]);
        const double bFrom = argc == 9 ? std::atof(argv[8]) : 0.0;
        for (int i : {1, 2}) {
            const char* path = argv[i];
            const double from = i == 2 ? bFrom : 0.0;
            if (!timeline.addVideoClip(path, from, from + clip, engine::ResizeMode::Stretch) ||
                !timeline.addAudioClip(path, from, from + clip)) {
                std::fprintf(stderr, "%s refused: %s\n", path, timeline.lastRefusal().c_str());
                return 1;
            }
        }
        const auto& transitions = engine::transitionList();
        int fade = 0;
        for (size_t i = 0; i < transitions.size(); ++i)
            if (transitions[i].xfadeName == "fade") fade = static_cast<int>(i);
        if (!timeline.addTransition(fade, -1.0, 1.0)) {
            std::fprintf(stderr, "transition refused: %s\n", timeline.lastRefusal().c_str());
            return 1;
        }
        const double transitionStart = clip - 1.0;

        std::mutex m;
        std::condition_variable changed;
        std::vector<Shown> shown;
        bool complete = false;
        std::string error;
        engine::PreviewCallbacks callbacks;
        callbacks.picture = [&](std::shared_ptr<const engine::Picture> p) {
            std::lock_guard<std::mutex> lock(m);
            shown.push_back({Clock::now(), p->pts});
            changed.notify_all();
        };
        callbacks.complete = [&](const std::string& e) {
            std::lock_guard<std::mutex> lock(m);
            complete = true;
            error = e;
            changed.notify_all();
        };
        engine::PreviewJob job;
        if (!job.start(timeline, engine::makeMonotonicClock(), callbacks)) {
            std::fprintf(stderr, "%s\n", job.lastError().c_str());
            return 1;
        }
        size_t seekIndex = 0;  // the first picture after the seek
        Clock::time_point seekAsked;
        {
            std::unique_lock<std::mutex> lock(m);
            changed.wait(lock, [&] { return complete || (!shown.empty() && shown.back().pts >= seekAt); });
            if (!complete) {
                seekIndex = shown.size();
                seekAsked = Clock::now();
                lock.unlock();
                std::string refusal;
                if (!job.seek(seekTo, &refusal)) {
                    std::fprintf(stderr, "seek refused: %s\n", refusal.c_str());
                    return 1;
                }
                lock.lock();
            }
            changed.wait(lock, [&] { return complete; });
        }
        job.stop();
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }

        const double interval = 1.0 / timeline.output.frameRate.value();
        double largest = 0, largestAtTransition = 0, largestAfterSeek = 0, largestPts = 0;
        long late = 0;  // pictures that came more than two intervals after the one before
        for (size_t i = 1; i < shown.size(); ++i) {
            if (i == seekIndex) continue;  // the seek's own wait is measured apart
            const double gap = std::chrono::duration<double>(shown[i].at - shown[i - 1].at).count();
            if (gap > largest) {
                largest = gap;
                largestPts = shown[i].pts;
            }
            if (gap > 2 * interval) ++late;
            if (std::abs(shown[i].pts - transitionStart) < 0.5)
                largestAtTransition = std::max(largestAtTransition, gap);
            if (seekIndex && i > seekIndex) largestAfterSeek = std::max(largestAfterSeek, gap);
        }
        const double seekWait =
            seekIndex ? std::chrono::duration<double>(shown[seekIndex].at - seekAsked).count() : -1.0;
        // One line the benchmark script reads, then the same in words.
        std::printf(
            "pictures %zu largest_ms %.1f at_s %.2f transition_ms %.1f after_seek_ms %.1f seek_ms %.1f "
            "stalls %ld limit_ms %.1f\n",
            shown.size(), largest * 1e3, largestPts, largestAtTransition * 1e3, largestAfterSeek * 1e3, seekWait * 1e3,
            late, 2 * interval * 1e3);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
