/*
 * Renders one still picture of a timeline at a given time, on a background thread, at the
 * preview's size and rate. It hands the picture, or an error text, to a callback on that thread.
 * Each start stops and joins the render before, then gives the new one a fresh abort flag. The
 * thread reads that flag through a raw pointer. A render stopped before it finishes calls nothing.
 */
#include "engine/PosterFrame.h"

#include "common/ThreadName.h"
#include "compose/VideoComposer.h"
#include "input/Decoding.h"
#include "preview/PictureConverter.h"
#include "timeline/CompositionCheck.h"
#include "timeline/PictureGrid.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace engine {

struct PosterFrame::Impl {
    std::unique_ptr<AbortFlag> abort;  // the running render's; a fresh one each start
    std::thread thread;
};

PosterFrame::PosterFrame() : impl_(std::make_unique<Impl>()) {}

PosterFrame::~PosterFrame() { stop(); }

void PosterFrame::stop() {
    if (impl_->abort) impl_->abort->raise();
    if (impl_->thread.joinable()) impl_->thread.join();
    // Reset only after the join, because the thread still reads the flag through its raw pointer.
    impl_->abort.reset();
}

void PosterFrame::start(const Timeline& timeline, double seconds, Done done) {
    stop();
    impl_->abort = std::make_unique<AbortFlag>();
    const AbortFlag* abort = impl_->abort.get();
    impl_->thread = std::thread([timeline, seconds, done = std::move(done), abort] {
        nameThisThread("preview-poster");
        std::shared_ptr<const Picture> picture;
        std::string error = checkComposition(timeline);
        if (error.empty()) {
            try {
                // The same size and rate the preview plays at, so the poster is its picture.
                const PictureGrid grid = previewGrid(timeline.output);
                const AVRational rate = grid.rate;
                VideoComposer video(timeline, grid.width, grid.height, rate, abort, DecodeFor::Preview);
                // At 25 fps, 2.0 s gives index 50; the 1e-6 keeps 1.9999999 s from falling to 49.
                // Times past the end give the last picture.
                const int64_t index =
                    std::clamp<int64_t>(static_cast<int64_t>(std::floor(seconds * av_q2d(rate) + 1e-6)), 0,
                                        std::max<int64_t>(0, video.frameCount() - 1));
                video.skipTo(index);
                if (FramePtr frame = video.next())
                    picture =
                        PictureConverter(grid.width, grid.height).convert(frame.get(), index * av_q2d(av_inv_q(rate)));
                else error = "The composition has no picture";
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        if (!abort->raised()) done(std::move(picture), error);
    });
}

}  // namespace engine
