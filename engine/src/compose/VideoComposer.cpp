#include "compose/VideoComposer.h"

#include "common/ColourSpace.h"
#include "common/ThreadName.h"
#include "engine/EngineError.h"
#include "timeline/PictureGrid.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// How long before a clip's first picture its file is opened: enough for
// opening, seeking and decoding up to a key picture on a busy machine.
constexpr double kPrepareLead = 2.0;  // seconds of the composition
}  // namespace

VideoComposer::VideoComposer(const Timeline& timeline, int width, int height, AVRational rate, const AbortFlag* abort,
                             DecodeFor use)
    : width_(width), height_(height), rate_(rate), abort_(abort), use_(use) {
    double begin = 0.0;
    for (const VideoClip& clip : timeline.videoClips()) {
        Placed p;
        p.clip = clip;
        p.begin = begin;
        p.length = clip.end - clip.start;
        p.lastUse = begin + p.length;
        p.firstUse = begin;
        begin += p.length;
        clips_.push_back(std::move(p));
    }
    window_ = transitionWindow(timeline, clips_.empty() ? 0.0 : clips_[0].length, clips_.size());
    if (window_.present) {
        clips_[0].lastUse = std::max(clips_[0].lastUse, window_.end);
        clips_[1].firstUse = std::min(clips_[1].firstUse, window_.start);
        transitionInfo_ = &transitionList().at(timeline.transition()->index);
        transition_ = std::make_unique<TransitionRenderer>(*transitionInfo_, width, height);
    }
    frameCount_ = pictureCount(timeline.duration(), rate);
    if (timeline.duration() <= 0.0) frameCount_ = 0;
}

VideoComposer::~VideoComposer() = default;

FramePtr VideoComposer::clipPicture(size_t clip, double t) {
    Placed& p = clips_[clip];
    if (!p.source) {
        if (p.preparing.valid()) p.source = p.preparing.get();  // throws what the opening threw
        else p.source = std::make_unique<VideoSource>(p.clip, width_, height_, abort_, use_);
    }
    return p.source->pictureAt(p.clip.start + (t - p.begin));
}

void VideoComposer::seek(int64_t index) {
    skipTo(index);
    // The blend only goes forward; a fresh one takes the window from anywhere.
    if (transition_) transition_ = std::make_unique<TransitionRenderer>(*transitionInfo_, width_, height_);
    for (Placed& p : clips_) {
        if (p.preparing.valid()) {
            // Opened ahead for its first picture: keep the open file, whatever it was aiming at.
            try {
                p.source = p.preparing.get();
            } catch (const std::exception&) {
                p.source.reset();  // opened again, and reported, when it is used
            }
        }
        if (p.source) p.source->rewind();
    }
}

void VideoComposer::prepareComing(double t) {
    for (Placed& p : clips_) {
        if (p.source || p.preparing.valid() || t >= p.firstUse || t < p.firstUse - kPrepareLead) continue;
        const double sourceTime = p.clip.start + (p.firstUse - p.begin);
        p.preparing = std::async(
            std::launch::async, [clip = p.clip, sourceTime, w = width_, h = height_, abort = abort_, use = use_] {
                nameThisThread("clip-prepare");
                auto source = std::make_unique<VideoSource>(clip, w, h, abort, use);
                source->pictureAt(sourceTime);  // decoder open and rolled forward to the first picture needed
                return source;
            });
    }
}

void VideoComposer::closeFinished(double t) {
    for (Placed& p : clips_)
        if (p.source && t >= p.lastUse) p.source.reset();
}

FramePtr VideoComposer::next() {
    if (index_ >= frameCount_) return nullptr;
    if (abort_ && abort_->raised()) throw stoppedError();
    const double t = static_cast<double>(index_) * rate_.den / rate_.num;
    FramePtr picture;
    if (clips_.empty()) {
        if (!black_) black_ = makeBlackPicture(width_, height_);
        picture = refFrame(black_.get());
    } else if (window_.present && t < window_.start) {
        picture = clipPicture(0, t);
    } else if (window_.present && t < window_.end) {
        FramePtr a = clipPicture(0, t);
        FramePtr b = clipPicture(1, t);
        double p = window_.progress(t);
        picture = p <= 0.0 ? std::move(a) : transition_->blend(a.get(), b.get(), p);
    } else if (window_.present && t < window_.cut) {
        picture = clipPicture(1, t);  // the window ended before the cut
    } else {
        size_t i = 0;
        while (i + 1 < clips_.size() && t >= clips_[i + 1].begin) ++i;
        picture = clipPicture(i, t);
    }
    if (!picture) throw EngineError("Out of memory");
    // A decoded picture's own type must not force the encoder's choices.
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    picture->key_frame = 0;
    tagOutputPicture(picture.get(), height_);
    picture->pts = index_;
    ++index_;
    closeFinished(static_cast<double>(index_) * rate_.den / rate_.num);
    prepareComing(static_cast<double>(index_) * rate_.den / rate_.num);
    return picture;
}

}  // namespace engine
