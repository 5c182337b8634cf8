// Makes the composition's pictures one after another: clips back to back,
// the transition blended inside its window, black where there is no clip.
// A later clip's file is opened and decoded up to its first picture on a
// helper thread a little before that picture is due, so the cut or the
// transition's first picture does not wait for it.
#pragma once

#include "common/AbortFlag.h"
#include "common/FfmpegRaii.h"
#include "compose/TransitionRenderer.h"
#include "compose/VideoSource.h"
#include "engine/Timeline.h"
#include "input/Decoding.h"
#include "timeline/TransitionWindow.h"

#include <algorithm>
#include <future>
#include <memory>
#include <vector>

namespace engine {

class VideoComposer {
public:
    // width and height even; rate the output frame rate.
    VideoComposer(const Timeline& timeline, int width, int height, AVRational rate, const AbortFlag* abort,
                  DecodeFor use = DecodeFor::Save);
    ~VideoComposer();

    int64_t frameCount() const { return frameCount_; }
    // The next picture (pts = its index), or null after the last. Throws EngineError.
    FramePtr next();
    // Makes `index` the next picture; sources start there when first used.
    void skipTo(int64_t index) { index_ = std::min(index, frameCount_); }
    // Makes `index` the next picture at any time, backwards too: the open
    // sources stay open and jump there when next used, so a seek costs the
    // decoding from the key picture before it, not the opening of the files.
    void seek(int64_t index);

private:
    FramePtr clipPicture(size_t clip, double t);
    void closeFinished(double t);
    void prepareComing(double t);

    struct Placed {
        VideoClip clip;
        double begin = 0.0;  // on the composition
        double length = 0.0;
        double lastUse = 0.0;
        double firstUse = 0.0;  // its first picture on the composition (a transition may start before the cut)
        std::unique_ptr<VideoSource> source;
        std::future<std::unique_ptr<VideoSource>> preparing;  // opened ahead, not yet taken
    };
    std::vector<Placed> clips_;
    TransitionWindow window_;
    const TransitionInfo* transitionInfo_ = nullptr;  // in transitionList(), which lives as long as the program
    std::unique_ptr<TransitionRenderer> transition_;
    int width_, height_;
    AVRational rate_;
    const AbortFlag* abort_;
    DecodeFor use_;
    int64_t frameCount_ = 0;
    int64_t index_ = 0;
    FramePtr black_;
};

}  // namespace engine
