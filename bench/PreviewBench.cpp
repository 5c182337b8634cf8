// Renders a two-clip composition's preview pictures as fast as possible (no
// display, no pacing) and reports how many frames a second that is.
//
//   splicora-bench-preview A B WIDTHxHEIGHT RATE [TRANSITION_START TRANSITION_END]
#include "engine/PreviewJob.h"
#include "engine/Probe.h"
#include "engine/Timeline.h"
#include "engine/Transitions.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

// Exit code 2 marks bad arguments. Code 1 marks a refused clip or transition, a thrown error, or
// zero frames rendered. Code 0 marks a run that rendered frames.
int main(int argc, char** argv) {
    if (argc != 5 && argc != 7) {
        std::fprintf(stderr, "usage: %s A B WIDTHxHEIGHT RATE [TSTART TEND]\n", argv[0]);
        return 2;
    }
    try {
        engine::Timeline timeline;
        // sscanf writes straight into the output size; input such as "1280" alone matches one
        // field, returns 1 and is rejected.
        if (std::sscanf(argv[3], "%dx%d", &timeline.output.width, &timeline.output.height) != 2) {
            std::fprintf(stderr, "bad size %s\n", argv[3]);
            return 2;
        }
        timeline.output.frameRate = std::atof(argv[4]);
        // Each file enters whole, from 0 to its probed duration, on both the video and audio
        // tracks, in argument order.
        for (const char* path : {argv[1], argv[2]}) {
            const engine::MediaInfo info = engine::probeMedia(path);
            if (!timeline.addVideoClip(path, 0.0, info.duration, engine::ResizeMode::Stretch) ||
                !timeline.addAudioClip(path, 0.0, info.duration)) {
                std::fprintf(stderr, "%s refused: %s\n", path, timeline.lastRefusal().c_str());
                return 1;
            }
        }
        // Without explicit bounds the transition spans -1 to 1, the same offsets the gap benchmark
        // describes as 1 s before to 1 s after the cut.
        const double start = argc == 7 ? std::atof(argv[5]) : -1.0;
        const double end = argc == 7 ? std::atof(argv[6]) : 1.0;
        int fade = 0;
        const auto& transitions = engine::transitionList();
        // The last transition named fade wins; if none has that name, index 0 is used.
        for (size_t i = 0; i < transitions.size(); ++i)
            if (transitions[i].xfadeName == "fade") fade = static_cast<int>(i);
        if (!timeline.addTransition(fade, start, end)) {
            std::fprintf(stderr, "transition refused: %s\n", timeline.lastRefusal().c_str());
            return 1;
        }

        const auto began = std::chrono::steady_clock::now();
        const long frames = engine::PreviewJob::renderUnpaced(timeline);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        // The realtime figure divides this by the frame rate: 120 fps at 30 frames a second prints
        // 4.00, four times faster than playback.
        const double fps = frames / seconds;
        // One line the benchmark script reads: frames, seconds, frames per second, times real time.
        std::printf("frames %ld seconds %.3f fps %.1f realtime %.2f\n", frames, seconds, fps,
                    fps / timeline.output.frameRate.value());
        // A run that rendered nothing still prints its line but exits with 1.
        return frames > 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
