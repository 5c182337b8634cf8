/*
 * Checks a timeline and returns the first problem found as text, or an empty string when there is
 * none. The checks that need no file come first: clips present, output size and rate, length, and
 * the transition's placement. Only then is each clip's file opened.
 */
#include "timeline/CompositionCheck.h"

#include "engine/EngineError.h"
#include "input/LocalInput.h"

#include <cmath>

namespace engine {

std::string checkComposition(const Timeline& timeline) {
    const OutputSettings& out = timeline.output;
    // Only a composition with neither list filled is refused; picture-only or sound-only passes
    // on.
    if (timeline.videoClips().empty() && timeline.audioClips().empty())
        return "Nothing to play or save: the composition has no clips";
    if (!usableOutputSide(out.width) || !usableOutputSide(out.height))
        return "The output size " + std::to_string(out.width) + " x " + std::to_string(out.height) +
               " is not usable (" + std::to_string(kMinOutputSide) + " to " + std::to_string(kMaxOutputSide) +
               " pixels a side)";
    if (!out.frameRate.valid() || out.frameRate.value() < kMinOutputRate || out.frameRate.value() > kMaxOutputRate)
        return "The output frame rate " + out.frameRate.text() + " is not usable (1 to 120 frames a second)";
    // Written as a negated comparison so a NaN duration is refused too, which a plain `<= 0` test
    // would let through.
    if (!(timeline.duration() > 0.0)) return "The composition has no length";
    if (timeline.duration() > kMaxSeconds)
        return "The movie would be " + std::to_string(std::llround(timeline.duration())) +
               " seconds long; it can be at most " + std::to_string(std::llround(kMaxSeconds)) +
               " seconds (24 hours): shorten the clips";
    // Clips added after the transition: its window is judged here too.
    std::string placement = timeline.transitionPlacementProblem();
    if (!placement.empty()) return placement;
    try {
        for (const VideoClip& clip : timeline.videoClips()) {
            const AbortFlag limit(kHeaderReadLimit);
            // The opened input is not kept: only whether it opens matters, and a failure throws
            // EngineError.
            openLocalInput(clip.path, &limit);
        }
        for (const AudioClip& clip : timeline.audioClips()) {
            const AbortFlag limit(kHeaderReadLimit);
            // Only audio clips with hasAudio set are opened; the others are not checked here.
            if (clip.hasAudio) openLocalInput(clip.path, &limit);
        }
    } catch (const EngineError& e) {
        // The error's text is the reason, so the first clip that fails to open ends the check.
        return e.what();
    }
    return {};
}

}  // namespace engine
