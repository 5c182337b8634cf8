// Blends the two pictures inside the transition window. "Fade" is blended
// here directly on 4:2:0 planes; the other transitions run through FFmpeg's
// xfade filter, which is fed only the window's pictures.
#pragma once

#include "common/FfmpegRaii.h"
#include "engine/Transitions.h"

namespace engine {

class TransitionRenderer {
public:
    TransitionRenderer(const TransitionInfo& transition, int width, int height);
    ~TransitionRenderer();
    TransitionRenderer(const TransitionRenderer&) = delete;
    TransitionRenderer& operator=(const TransitionRenderer&) = delete;

    // a and b are YUV 4:2:0 at the output size; progress 0 shows a, 1 shows b.
    // Progress must not decrease between calls. Throws EngineError.
    FramePtr blend(const AVFrame* a, const AVFrame* b, double progress);

private:
    FramePtr fade(const AVFrame* a, const AVFrame* b, double progress);
    FramePtr throughFilter(const AVFrame* a, const AVFrame* b, double progress);
    void buildGraph();
    void push(const AVFrame* a, const AVFrame* b, int64_t pts);

    TransitionInfo transition_;
    int width_, height_;
    FilterGraphPtr graph_;
    AVFilterContext* sourceA_ = nullptr;  // owned by graph_
    AVFilterContext* sourceB_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int64_t lastPts_ = 0;
};

}  // namespace engine
