// Makes the composition's pictures one after another: clips back to back,
// the transition blended inside its window, black where there is no clip.
#pragma once

#include "FfmpegRaii.h"
#include "LocalInput.h"
#include "TransitionRenderer.h"
#include "TransitionWindow.h"
#include "VideoSource.h"
#include "engine/Timeline.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace engine {

class VideoComposer {
public:
    // width and height even; rate the output frame rate.
    VideoComposer(const Timeline& timeline, int width, int height, AVRational rate, const AbortFlag* abort);
    ~VideoComposer();

    int64_t frameCount() const { return frameCount_; }
    // The next picture (pts = its index), or null after the last. Throws EngineError.
    FramePtr next();
    // Makes `index` the next picture; sources start there when first used.
    void skipTo(int64_t index) { index_ = std::min(index, frameCount_); }

private:
    FramePtr clipPicture(size_t clip, double t);
    void closeFinished(double t);

    struct Placed {
        VideoClip clip;
        double begin = 0.0;  // on the composition
        double length = 0.0;
        double lastUse = 0.0;
        std::unique_ptr<VideoSource> source;
    };
    std::vector<Placed> clips_;
    TransitionWindow window_;
    std::unique_ptr<TransitionRenderer> transition_;
    int width_, height_;
    AVRational rate_;
    const AbortFlag* abort_;
    int64_t frameCount_ = 0;
    int64_t index_ = 0;
    FramePtr black_;
};

}  // namespace engine
