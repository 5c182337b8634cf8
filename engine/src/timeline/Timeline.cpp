/*
 * Builds the composition from probed and checked clips and at most one transition. Each add method
 * clears lastRefusal_ and, when it refuses, leaves the reason there. Slot counters advance for
 * each accepted clip, and also for an empty path, which adds no clip. duration() sums the video
 * clips' lengths, or the audio clips' only when there is no video clip.
 */
#include "engine/Timeline.h"

#include "input/Decoding.h"

#include "engine/EngineError.h"
#include "engine/Probe.h"
#include "engine/Transitions.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace engine {

std::string secondsText(double seconds) {
    char text[32];
    // %g gives a short form, for example 2.5 as "2.5" and 86400 as "86400".
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

namespace {

// Times that are not finite or run backwards are refused the same way.
std::string timeRefusal(double start, double end) {
    // Checked first because NaN fails every comparison below, so it would otherwise pass them all.
    if (!std::isfinite(start) || !std::isfinite(end)) return "The times must be numbers";
    if (start < 0) return "The start time must not be negative";
    if (end <= start) return "The end time must be after the start time";
    if (end > kMaxSeconds)
        return "The end time " + secondsText(end) + " is too late: times can be at most " + secondsText(kMaxSeconds) +
               " seconds (24 hours)";
    return {};
}

// The probe of a clip's file, or nothing with the reason in `refusal`.
std::optional<MediaInfo> probeOrRefuse(const std::string& path, std::string& refusal) {
    try {
        return probeMedia(path);
    } catch (const EngineError& e) {
        refusal = e.what();
        return std::nullopt;
    }
}

}  // namespace

bool Timeline::addVideoClip(const std::string& path, double start, double end, ResizeMode mode) {
    lastRefusal_.clear();
    // An empty path uses up a slot number but adds no clip, and it returns false with no refusal
    // text.
    if (path.empty()) {
        ++videoSlots_;
        return false;
    }
    lastRefusal_ = timeRefusal(start, end);
    if (!lastRefusal_.empty()) return false;
    // The mode is checked as an integer, so a value cast from outside 0 to 3 is refused.
    int m = static_cast<int>(mode);
    if (m < 0 || m > 3) {
        lastRefusal_ = "Unknown resize mode " + std::to_string(m);
        return false;
    }
    // Probing can throw; probeOrRefuse turns the exception into the refusal text.
    const std::optional<MediaInfo> probed = probeOrRefuse(path, lastRefusal_);
    if (!probed) return false;
    const MediaInfo& info = *probed;
    if (!info.hasVideo) {
        lastRefusal_ = info.pictureUnreadable ? "Cannot use " + path +
                                                    ": its picture track cannot be decoded (it is damaged, or in a "
                                                    "codec this program does not know); convert the file first"
                                              : path + " has no picture";
        return false;
    }
    // Refused here, before anything decodes a picture of that size.
    if (info.width > 0 && info.height > 0 && !pictureSizeAllowed(info.width, info.height)) {
        lastRefusal_ = "Cannot use " + path + ": its picture size " + std::to_string(info.width) + " x " +
                       std::to_string(info.height) + " is not supported";
        return false;
    }
    VideoClip clip;
    clip.path = path;
    clip.start = start;
    clip.end = end;
    clip.resize = mode;
    clip.isStill = info.isStill;
    clip.frameRate = info.frameRate;
    // The slot number is taken only after every check has passed.
    clip.slot = videoSlots_++;
    video_.push_back(clip);
    return true;
}

bool Timeline::addAudioClip(const std::string& path, double start, double end) {
    lastRefusal_.clear();
    if (path.empty()) {
        ++audioSlots_;
        return false;
    }
    lastRefusal_ = timeRefusal(start, end);
    if (!lastRefusal_.empty()) return false;
    const std::optional<MediaInfo> probed = probeOrRefuse(path, lastRefusal_);
    if (!probed) return false;
    const MediaInfo& info = *probed;
    if (!info.hasAudio) {
        lastRefusal_ = path + " has no sound";
        return false;
    }
    AudioClip clip;
    clip.path = path;
    clip.start = start;
    clip.end = end;
    clip.slot = audioSlots_++;
    audio_.push_back(clip);
    return true;
}

bool Timeline::addTransition(int index, double start, double end) {
    lastRefusal_.clear();
    if (index < 0 || index >= static_cast<int>(transitionList().size())) {
        lastRefusal_ = "Unknown transition " + std::to_string(index);
        return false;
    }
    if (!std::isfinite(start) || !std::isfinite(end) || end <= start) {
        lastRefusal_ = "The transition's end must be after its start";
        return false;
    }
    // The times are relative to the cut, so negative values are allowed and only their size is
    // limited.
    if (std::fabs(start) > kMaxSeconds || std::fabs(end) > kMaxSeconds) {
        lastRefusal_ =
            "The transition's times can be at most " + secondsText(kMaxSeconds) + " seconds (24 hours) from the cut";
        return false;
    }
    // The new spec is put in place because transitionPlacementProblem reads transition_. On
    // refusal the earlier spec, or none, is put back, so a refused call leaves the timeline
    // unchanged.
    const std::optional<TransitionSpec> earlier = transition_;
    transition_ = TransitionSpec{index, start, end};
    lastRefusal_ = transitionPlacementProblem();
    if (!lastRefusal_.empty()) {
        transition_ = earlier;
        return false;
    }
    return true;
}

std::string Timeline::transitionPlacementProblem() const {
    // With no transition, or fewer than two video clips, there is no cut to judge.
    if (!transition_ || video_.size() < 2) return {};
    // Around the cut the movie runs from -cut to total - cut; a window wholly
    // outside would only freeze one clip's first or last picture.
    const double cut = video_[0].end - video_[0].start;
    const double before = -cut, after = duration() - cut;
    // This is an overlap test with open ends, so a window that only touches an edge is refused.
    // With a 4 s first clip in a 10 s movie, the movie runs from -4 to 6: a window from 5 to 8
    // passes, and one from 6 to 8 does not.
    if (transition_->start < after && transition_->end > before) return {};
    return "The transition from " + secondsText(transition_->start) + " to " + secondsText(transition_->end) +
           " seconds around the cut lies outside the movie, which runs from " + secondsText(before) + " to " +
           secondsText(after) + " seconds around it; choose times that overlap it";
}

void Timeline::clear() {
    video_.clear();
    audio_.clear();
    transition_.reset();
    lastRefusal_.clear();
    // Slot numbering starts again from zero.
    videoSlots_ = audioSlots_ = 0;
}

double Timeline::duration() const {
    double total = 0.0;
    if (!video_.empty()) {
        for (const VideoClip& c : video_) total += c.end - c.start;
    } else {
        for (const AudioClip& c : audio_) total += c.end - c.start;
    }
    return total;
}

}  // namespace engine
