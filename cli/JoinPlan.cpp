/*
 * Turns parsed options into a JoinPlan by probing the named files and filling every default a
 * probe can answer, then turns that plan into an engine::Timeline. makePlan plans the first clip
 * and then the second, so plan.video and plan.audio keep clip order. A ProbeCache ensures a file
 * named in several slots is probed only once. makePlan then settles the size, frame rate and
 * transition window, throwing a JoinError with a message for the user at the first problem.
 * makeTimeline adds the video clips, then the audio, then the transition, turning any refusal into
 * a JoinError.
 */
#include "JoinPlan.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

namespace cli {
namespace {

// Each byte goes through unsigned char because tolower is undefined for negative char values; only
// single-byte letters are folded.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Any other name maps to Stretch; parseCommandLine lets only the four known names through.
engine::ResizeMode resizeMode(const std::string& name) {
    if (name == "none") return engine::ResizeMode::None;
    if (name == "fit") return engine::ResizeMode::Fit;
    if (name == "crop") return engine::ResizeMode::Crop;
    return engine::ResizeMode::Stretch;
}

// Probes each file once, however many slots name it.
class ProbeCache {
public:
    // Only a reference to the probe function is held, so the cache must not outlive it; makePlan
    // keeps both within one call.
    explicit ProbeCache(const ProbeFunction& probe) : probe_(probe) {}
    // std::map keeps element references valid across later inserts, so a returned MediaInfo stays
    // usable while other paths are probed. A probe that throws caches nothing.
    const engine::MediaInfo& operator()(const std::string& path) {
        auto found = known_.find(path);
        if (found == known_.end()) found = known_.emplace(path, probe_(path)).first;
        return found->second;
    }

private:
    const ProbeFunction& probe_;
    std::map<std::string, engine::MediaInfo> known_;
};

// An end past the file's end would hold its last picture, or silence, for
// the rest of the clip: from a shell that is a typo or a wrong file, so it
// is refused with the file's length. Probe lengths are rounded to hundredths.
void requireWithin(double end, const engine::MediaInfo& info, const std::string& label, const std::string& path,
                   const std::string& option) {
    // Stills and files of unknown length are never checked. The epsilon absorbs floating-point
    // error: a 12.344 s file rounds to 12.34, so --to 12.34 passes and --to 12.35 throws.
    if (info.isStill || !info.lengthKnown || end <= roundToHundredths(info.duration) + 1e-9) return;
    throw JoinError(option + " " + engine::secondsText(end) + " is past the end of the " + label + " \"" + path +
                    "\", which is " + engine::secondsText(roundToHundredths(info.duration)) + " s long");
}

// The error is returned rather than thrown, so each call site throws it and names its own option.
JoinError unknownLength(const std::string& path, const std::string& option) {
    return JoinError("cannot tell how long \"" + path + "\" plays (it gives no length and no times); give " + option +
                     " END");
}

// Appends at most one video and one audio entry for the clip. The ordinal must be "first" or
// "second", since the option suffix is derived from it. videoIsStill is written only when the clip
// has a picture.
void planClip(const ClipOptions& clip, const std::string& ordinal, ProbeCache& probe, JoinPlan& plan,
              bool* videoIsStill) {
    const std::string n = ordinal == "first" ? "1" : "2";
    if (clip.video) {
        const engine::MediaInfo& info = probe(*clip.video);
        const double d = roundToHundredths(info.duration);
        const bool still = info.isStill;
        if (videoIsStill) *videoIsStill = still;
        // A picture of unknown length needs an explicit end; a missing start still defaults to 0.
        if (!info.lengthKnown && !clip.to) throw unknownLength(*clip.video, "--to" + n);
        // The default end is 1 s for a still, otherwise the probed length rounded to hundredths;
        // only an explicit --to is checked against the file.
        PlannedClip video{ordinal + " video", *clip.video, clip.from.value_or(0.0), clip.to.value_or(still ? 1.0 : d)};
        if (clip.to) requireWithin(*clip.to, info, video.label, video.path, "--to" + n);
        plan.video.push_back(video);
        if (!clip.audio) {
            if (info.hasAudio) {
                // The clip's own sound follows the picture's times unless told otherwise.
                PlannedClip sound{ordinal + " audio", video.path, clip.audioFrom.value_or(video.start),
                                  clip.audioTo.value_or(video.end)};
                if (clip.audioTo) requireWithin(*clip.audioTo, info, sound.label, sound.path, "--ato" + n);
                plan.audio.push_back(sound);
            } else if (clip.audioFrom || clip.audioTo) {
                throw JoinError("the " + ordinal + " video \"" + video.path + "\" has no sound; give --audio" + n +
                                " for --afrom" + n + "/--ato" + n);
            } else {
                // No sound, but the slot is kept, so the other clip's sound stays under its picture.
                plan.audio.push_back({ordinal + " audio", "", video.start, video.end});
            }
        }
    }
    // A separate sound file defaults to its own full rounded length, not the picture's times, and
    // must itself carry sound.
    if (clip.audio) {
        const engine::MediaInfo& info = probe(*clip.audio);
        if (!info.hasAudio)
            throw JoinError("\"" + *clip.audio + "\" has no sound, so it cannot be the " + ordinal +
                            " audio; give a file with sound as --audio" + n);
        if (!info.lengthKnown && !clip.audioTo) throw unknownLength(*clip.audio, "--ato" + n);
        PlannedClip sound{ordinal + " audio", *clip.audio, clip.audioFrom.value_or(0.0),
                          clip.audioTo.value_or(roundToHundredths(info.duration))};
        if (clip.audioTo) requireWithin(*clip.audioTo, info, sound.label, sound.path, "--ato" + n);
        plan.audio.push_back(sound);
    }
}

}  // namespace

// Rounds half up: 2.346 becomes 235.1 after scaling and the half, floors to 235, and gives 2.35.
double roundToHundredths(double value) { return std::floor(value * 100.0 + 0.5) / 100.0; }

// Text that is entirely an integer is always taken as an index, never as a name. "3x" falls
// through to the name search, and "-1" is refused as out of range. Names match without regard to
// case, against both the readable and the xfade name, and the first match in list order wins.
int findTransition(const std::string& text, const std::vector<engine::TransitionInfo>& transitions) {
    int index = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) {
        if (index >= 0 && index < static_cast<int>(transitions.size())) return index;
        throw JoinError("transition index " + text + " is out of range 0 to " +
                        std::to_string(static_cast<int>(transitions.size()) - 1));
    }
    const std::string wanted = lowered(text);
    for (size_t i = 0; i < transitions.size(); ++i)
        if (lowered(transitions[i].name) == wanted || lowered(transitions[i].xfadeName) == wanted)
            return static_cast<int>(i);
    throw JoinError("unknown transition \"" + text + "\" (see --list-transitions)");
}

JoinPlan makePlan(const JoinOptions& options, const ProbeFunction& probe,
                  const std::vector<engine::TransitionInfo>& transitions) {
    JoinPlan plan;
    ProbeCache cache(probe);
    bool firstIsStill = false;
    // The first clip's still flag is kept because it sets the transition's default end below.
    planClip(options.clip[0], "first", cache, plan, &firstIsStill);
    planClip(options.clip[1], "second", cache, plan, nullptr);

    // parseCommandLine guarantees a first video, and the cache makes this lookup reuse the earlier
    // probe.
    const engine::MediaInfo& first = cache(*options.clip[0].video);
    // With --size given, the picture checks below are skipped; the size was already range-checked
    // by parseSize.
    if (options.width) {
        plan.width = *options.width;
        plan.height = *options.height;
    } else {
        plan.width = first.width;
        plan.height = first.height;
        const std::string& from = *options.clip[0].video;
        // The order matters for the message: an undecodable picture is reported before a missing
        // one, and both before a missing or unusable size.
        if (first.pictureUnreadable)
            throw JoinError("the picture track of \"" + from +
                            "\" cannot be decoded (it is damaged, or in a codec "
                            "this program does not know); convert the file first");
        if (!first.hasVideo)
            throw JoinError("\"" + from +
                            "\" has no picture, so it cannot be the first video; give a movie or a "
                            "still image as --video1 (its sound can go in --audio1)");
        if (plan.width <= 0 || plan.height <= 0)
            throw JoinError("\"" + from + "\" does not say its picture size; give --size WxH");
        if (!engine::usableOutputSide(plan.width) || !engine::usableOutputSide(plan.height))
            throw JoinError("the output size " + std::to_string(plan.width) + " x " + std::to_string(plan.height) +
                            " taken from \"" + from + "\" cannot be used (2 to " +
                            std::to_string(engine::kMaxOutputSide) + " pixels a side); give --size WxH");
    }
    if (options.frameRate) {
        plan.frameRate = *options.frameRate;
    } else {
        // The first video's own rate, exactly: a clip at the output's rate can be copied.
        plan.frameRate = first.frameRate.valid() ? first.frameRate : engine::FrameRate(25, 1);
        // Only a rate taken from the file is range-checked here; a given --fps was already checked
        // by parseFrameRate.
        const double fps = plan.frameRate.value();
        if (fps < engine::kMinOutputRate || fps > engine::kMaxOutputRate)
            throw JoinError("the frame rate " + plan.frameRate.text() + " taken from \"" + *options.clip[0].video +
                            "\" cannot be used (1 to 120 frames a second); give --fps R");
    }

    if (options.transition) {
        if (!options.clip[1].video) throw JoinError("a transition needs a second clip: give --video2 FILE");
        engine::TransitionSpec window;
        window.index = findTransition(*options.transition, transitions);
        window.start = options.transitionStart.value_or(0.0);
        // Without --tend, the window ends 1 s after the cut when the first clip is a still and 3 s
        // after it otherwise: --tstart -2 alone gives a window from -2 to 3.
        window.end = options.transitionEnd.value_or(firstIsStill ? 1.0 : 3.0);
        // A window of zero length, with start equal to end, is refused as well.
        if (window.end <= window.start)
            throw JoinError("the transition must end after it starts (--tstart " + engine::secondsText(window.start) +
                            ", --tend " + engine::secondsText(window.end) + ")");
        plan.transition = window;
    }
    plan.resize = resizeMode(options.resize);
    plan.reencode = options.reencode;
    plan.hevcInMov = options.hevcInMov;
    plan.output = options.output;
    return plan;
}

engine::Timeline makeTimeline(const JoinPlan& plan) {
    engine::Timeline timeline;
    timeline.output.width = plan.width;
    timeline.output.height = plan.height;
    timeline.output.frameRate = plan.frameRate;
    timeline.output.format = 8;
    timeline.output.bitDepth = 24;
    // Copying is allowed unless --reencode was given.
    timeline.output.copyUnchanged = !plan.reencode;
    timeline.output.hevcInMov = plan.hevcInMov;
    // The reason is read right after a failed add; an empty one becomes "refused".
    auto refused = [&timeline](const PlannedClip& clip) {
        std::string why = timeline.lastRefusal();
        if (why.empty()) why = "refused";
        return JoinError("the " + clip.label + " \"" + clip.path + "\" from " + engine::secondsText(clip.start) +
                         " to " + engine::secondsText(clip.end) + " s cannot be used: " + why);
    };
    for (const PlannedClip& clip : plan.video)
        if (!timeline.addVideoClip(clip.path, clip.start, clip.end, plan.resize)) throw refused(clip);
    for (const PlannedClip& clip : plan.audio) {
        // An empty path holds a silent slot; the timeline answers false without a reason.
        const bool added = timeline.addAudioClip(clip.path, clip.start, clip.end);
        // A failure is accepted only for a silent slot (empty path) that comes with no reason; a
        // silent slot refused with a reason still throws.
        if (!added && !(clip.path.empty() && timeline.lastRefusal().empty())) throw refused(clip);
    }
    if (plan.transition &&
        !timeline.addTransition(plan.transition->index, plan.transition->start, plan.transition->end))
        throw JoinError("the transition cannot be placed: " + timeline.lastRefusal());
    return timeline;
}

}  // namespace cli
