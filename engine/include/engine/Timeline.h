// The composition: output settings, a video track, an audio track and at
// most one transition. A plain value: a running job takes its own copy.
#pragma once

#include "engine/FrameRate.h"

#include <optional>
#include <string>
#include <vector>

namespace engine {

// The longest time the engine takes, as a clip's start or end, a transition
// time or the length of the whole movie: 24 hours. Beyond it no frame or
// sample count can overflow and no save runs for days by a typo.
constexpr double kMaxSeconds = 24.0 * 60.0 * 60.0;

// A time in seconds as messages show it ("%g": 2.5, 86400).
std::string secondsText(double seconds);

// What the output can be: kMinOutputSide to kMaxOutputSide pixels a side,
// 1 to 120 frames a second.
constexpr int kMinOutputSide = 2;
constexpr int kMaxOutputSide = 8192;
// Whether an output picture can be this many pixels wide or high.
constexpr bool usableOutputSide(int side) { return side >= kMinOutputSide && side <= kMaxOutputSide; }
constexpr double kMinOutputRate = 1.0;
constexpr double kMaxOutputRate = 120.0;

enum class ResizeMode { Stretch = 0, None = 1, Fit = 2, Crop = 3 };

struct VideoClip {
    std::string path;
    double start = 0.0;  // seconds into the source
    double end = 0.0;    // exclusive; past the media's end holds the last frame
    ResizeMode resize = ResizeMode::Stretch;
    // Filled by Timeline::addVideoClip from the probe.
    bool isStill = false;
    FrameRate frameRate;  // the file's own; invalid for a still
    int slot = 0;         // which Add of the video track made it, empty paths counted
};

struct AudioClip {
    std::string path;
    double start = 0.0;
    double end = 0.0;
    bool hasAudio = true;  // false: the file contributes silence of its length
    int slot = 0;          // which Add of the audio track made it; plays under the video clip of that slot
};

struct TransitionSpec {
    int index = 0;       // position in transitionList()
    double start = 0.0;  // seconds relative to the cut; may be negative
    double end = 0.0;
};

struct OutputSettings {
    int width = 0;  // pixels; odd sizes are rounded to even where a codec needs it
    int height = 0;
    FrameRate frameRate;          // invalid until set
    int format = 8;               // 8: the container's usual codecs; 10: H.264 + AAC with the audio options
    int bitDepth = 24;            // 24: 8 bits a channel; stored, never read: the output is always 8 bits
    int audioOptionA = 0;         // stored, never read
    int audioOptionB = 0;         // stored, never read
    int audioOptionC = 1;         // with format 10: 1 stereo, 0 mono
    int audioSampleRate = 0;      // hertz with format 10; 0 means 48000
    bool keepAspectRatio = true;  // preview only: letterbox (true) or stretch
    // Save only: copy the compressed pictures of clips that already are what
    // the output needs and encode only around trims and the transition.
    bool copyUnchanged = true;
    // Save only: a .mov of HEVC clips is joined as HEVC (tagged hvc1) like
    // an .mp4, for players that take it; otherwise a .mov is H.264.
    bool hevcInMov = false;
};

class Timeline {
public:
    // Each answers false (and sets lastRefusal()) when the clip is refused:
    // start < 0, end <= start, a time past kMaxSeconds, or a file that is
    // missing or unreadable. A transition is refused when its window, once
    // both video clips are there, does not overlap the movie.
    // An empty path answers false with an empty refusal text and holds its
    // slot: sound clip k belongs to video clip k, counting empty slots.
    bool addVideoClip(const std::string& path, double start, double end, ResizeMode mode);
    bool addAudioClip(const std::string& path, double start, double end);
    bool addTransition(int index, double start, double end);
    void clear();  // empties the tracks and the transition; keeps output settings

    const std::vector<VideoClip>& videoClips() const { return video_; }
    const std::vector<AudioClip>& audioClips() const { return audio_; }
    const std::optional<TransitionSpec>& transition() const { return transition_; }
    const std::string& lastRefusal() const { return lastRefusal_; }

    // Length of the composition in seconds: the video track's, or the audio
    // track's when there is no video clip.
    double duration() const;

    // Empty when the transition's window overlaps the movie (or the window
    // cannot be judged yet, before two video clips); otherwise the reason.
    std::string transitionPlacementProblem() const;

    OutputSettings output;

private:
    std::vector<VideoClip> video_;
    std::vector<AudioClip> audio_;
    std::optional<TransitionSpec> transition_;
    std::string lastRefusal_;
    int videoSlots_ = 0;  // Adds that took a slot, empty paths included
    int audioSlots_ = 0;
};

}  // namespace engine
