/*
 * Blends two output-sized 4:2:0 pictures by a progress from 0 to 1. "fade" is a fixed-point mix of
 * each plane. Any other transition builds, on first use, a graph with two buffer sources feeding
 * xfade into a buffersink. Each blend then pushes one pair whose timestamp carries the progress
 * and pulls one blended picture. The graph keeps state between calls, so timestamps must rise and
 * progress may not fall.
 */
#include "compose/TransitionRenderer.h"

#include "common/PictureAlloc.h"
#include "engine/EngineError.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// xfade reads its progress from the timestamps: a clock of a million ticks
// a second with a one-second transition maps progress to ticks directly.
constexpr int64_t kTicks = 1000000;

}  // namespace

TransitionRenderer::TransitionRenderer(const TransitionInfo& transition, int width, int height)
    : transition_(transition), width_(width), height_(height) {}

TransitionRenderer::~TransitionRenderer() = default;

FramePtr TransitionRenderer::blend(const AVFrame* a, const AVFrame* b, double progress) {
    progress = std::clamp(progress, 0.0, 1.0);
    if (transition_.xfadeName == "fade") return fade(a, b, progress);
    return throughFilter(a, b, progress);
}

FramePtr TransitionRenderer::fade(const AVFrame* a, const AVFrame* b, double progress) {
    FramePtr out = makePicture(width_, height_);
    // Weights are out of 256: progress 0.25 gives wb 64 and wa 192. Adding 128 rounds before the
    // shift, and progress 0 returns a unchanged.
    const unsigned wb = static_cast<unsigned>(std::lround(progress * 256.0));
    const unsigned wa = 256 - wb;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? width_ : (width_ + 1) / 2;
        const int h = plane == 0 ? height_ : (height_ + 1) / 2;
        for (int y = 0; y < h; ++y) {
            const uint8_t* pa = a->data[plane] + y * a->linesize[plane];
            const uint8_t* pb = b->data[plane] + y * b->linesize[plane];
            uint8_t* po = out->data[plane] + y * out->linesize[plane];
            for (int x = 0; x < w; ++x) po[x] = static_cast<uint8_t>((pa[x] * wa + pb[x] * wb + 128) >> 8);
        }
    }
    return out;
}

void TransitionRenderer::buildGraph() {
    graph_.reset(avfilter_graph_alloc());
    if (!graph_) throw EngineError("Out of memory");
    // Both sources get the same description: the output size, YUV 4:2:0 given by its number, and
    // the million-tick time base.
    const std::string args = "video_size=" + std::to_string(width_) + "x" + std::to_string(height_) +
                             ":pix_fmt=" + std::to_string(AV_PIX_FMT_YUV420P) + ":time_base=1/" +
                             std::to_string(kTicks) + ":pixel_aspect=1/1:frame_rate=25/1";
    const AVFilter* buffer = avfilter_get_by_name("buffer");
    const AVFilter* sink = avfilter_get_by_name("buffersink");
    int err = avfilter_graph_create_filter(&sourceA_, buffer, "a", args.c_str(), nullptr, graph_.get());
    if (err >= 0) err = avfilter_graph_create_filter(&sourceB_, buffer, "b", args.c_str(), nullptr, graph_.get());
    if (err >= 0) err = avfilter_graph_create_filter(&sink_, sink, "out", nullptr, nullptr, graph_.get());
    if (err < 0) throw EngineError(averrorText(err, "Cannot set up the transition"));

    FilterInOutPtr outA(avfilter_inout_alloc()), outB(avfilter_inout_alloc()), in(avfilter_inout_alloc());
    if (!outA || !outB || !in) throw EngineError("Out of memory");
    outA->name = av_strdup("a");
    outA->filter_ctx = sourceA_;
    outB->name = av_strdup("b");
    outB->filter_ctx = sourceB_;
    in->name = av_strdup("out");
    in->filter_ctx = sink_;
    // outB is chained behind outA, so the list's owner frees both. The names match the [a], [b]
    // and [out] labels in the description.
    outA->next = outB.release();
    const std::string description =
        "[a]format=yuv444p[a4];[b]format=yuv444p[b4];[a4][b4]xfade=transition=" + transition_.xfadeName +
        ":duration=1:offset=0,format=yuv420p[out]";
    AVFilterInOut* inputs = in.release();
    AVFilterInOut* outputs = outA.release();
    err = avfilter_graph_parse_ptr(graph_.get(), description.c_str(), &inputs, &outputs, nullptr);
    // Parsing may leave part of the lists unused; what is left is owned here and freed.
    FilterInOutPtr leftIn(inputs), leftOut(outputs);
    if (err >= 0) err = avfilter_graph_config(graph_.get(), nullptr);
    if (err < 0) throw EngineError(averrorText(err, "Cannot set up the transition " + transition_.name));

    // The filter starts from its first pair: give it one at progress 0.
    lastPts_ = -1;
}

void TransitionRenderer::push(const AVFrame* a, const AVFrame* b, int64_t pts) {
    // KEEP_REF keeps the caller's picture referenced by the source while the local copy is freed.
    // The aspect is set to 1/1 to match what the sources were told.
    for (auto [source, picture] : {std::pair{sourceA_, a}, std::pair{sourceB_, b}}) {
        FramePtr copy = refFrame(picture);
        if (!copy) throw EngineError("Out of memory");
        copy->pts = pts;
        copy->sample_aspect_ratio = AVRational{1, 1};
        int err = av_buffersrc_add_frame_flags(source, copy.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
        if (err < 0) throw EngineError(averrorText(err, "Cannot blend the transition"));
    }
    lastPts_ = pts;
}

FramePtr TransitionRenderer::throughFilter(const AVFrame* a, const AVFrame* b, double progress) {
    if (!graph_) buildGraph();
    FramePtr out = makeFrame();
    if (!out) throw EngineError("Out of memory");
    // A fresh graph first gets the pair (a, a) at tick 0, and its output is thrown away, so the
    // caller's first pair is blended at a later tick.
    if (lastPts_ < 0) {
        push(a, a, 0);
        int err = av_buffersink_get_frame(sink_, out.get());
        if (err < 0) throw EngineError(averrorText(err, "Cannot blend the transition"));
        av_frame_unref(out.get());
    }
    // Strictly rising ticks below a whole second keep the filter blending.
    int64_t pts = std::clamp<int64_t>(std::llround(progress * kTicks), lastPts_ + 1, kTicks - 1);
    push(a, b, pts);
    int err = av_buffersink_get_frame(sink_, out.get());
    if (err < 0) throw EngineError(averrorText(err, "Cannot blend the transition"));
    return out;
}

}  // namespace engine
