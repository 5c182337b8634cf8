/*
 * Decodes one clip's picture stream on demand. pictureAt keeps current_, the latest picture not
 * later than the requested time, and pending_, the next picture already decoded. It decodes
 * forward until pending_ lies beyond the requested time and never goes back, so asking for an
 * earlier time returns the last picture again. The first call may seek. The chosen picture is
 * fitted to the output once and cached in currentFit_ until current_ changes. A still decodes one
 * picture and repeats it.
 */
#include "VideoSource.h"

#include "engine/EngineError.h"

namespace engine {

namespace {
// A picture stamped up to 1 ms after the requested time still counts as due.
constexpr double kTimeSlack = 1e-3;  // seconds; rounding of time bases
}

VideoSource::VideoSource(const VideoClip& clip, int outW, int outH, const AbortFlag* abort)
    : path_(clip.path), still_(clip.isStill), abort_(abort), input_(openLocalInput(clip.path, abort)),
      fitter_(outW, outH, clip.resize, 0) {
    stream_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_ < 0) throw EngineError("Cannot open " + path_ + ": it has no picture");
    for (unsigned i = 0; i < input_->nb_streams; ++i)
        if (static_cast<int>(i) != stream_) input_->streams[i]->discard = AVDISCARD_ALL;
    AVStream* stream = input_->streams[stream_];
    decoder_ = openDecoder(input_.get(), stream_, path_);
    fitter_ = FrameFitter(outW, outH, clip.resize, streamRotation(stream));
    // The file's origin is subtracted so that clip times start at 0.
    origin_ = fileTimeOrigin(input_.get());
    packet_ = makePacket();
    if (!packet_) throw EngineError("Out of memory");
}

double VideoSource::frameTime(const AVFrame* f) const {
    // best_effort_timestamp is preferred. A frame with no timestamp at all reads as time 0.
    int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (ts == AV_NOPTS_VALUE) return 0.0;
    return ts * av_q2d(input_->streams[stream_]->time_base) - origin_;
}

bool VideoSource::decodeNext() {
    FramePtr frame = makeFrame();
    if (!frame) throw EngineError("Out of memory");
    // EAGAIN feeds one more packet and tries again. EOF marks the decoder done, and decodeNext
    // then returns false.
    while (!decoderDone_) {
        int err = avcodec_receive_frame(decoder_.get(), frame.get());
        if (err >= 0) {
            if (!pictureSizeAllowed(frame->width, frame->height))
                throw EngineError("Cannot decode " + path_ + ": picture size not supported");
            pending_ = std::move(frame);
            return true;
        }
        if (err == AVERROR_EOF) {
            decoderDone_ = true;
            break;
        }
        if (err == AVERROR_INVALIDDATA) continue;  // a damaged picture is skipped; the last good one holds
        if (err != AVERROR(EAGAIN)) throw EngineError(averrorText(err, "Cannot decode " + path_));
        feedDecoder(input_.get(), decoder_.get(), packet_.get(), stream_, inputDone_, abort_, path_,
                    "Cannot decode ");
    }
    return false;
}

FramePtr VideoSource::pictureAt(double sourceTime) {
    if (!started_) {
        started_ = true;
        // Jump near the wanted time instead of decoding everything before it.
        if (!still_ && sourceTime > 1.0) {
            AVStream* stream = input_->streams[stream_];
            // 12.5 s with origin 0 and time base 1/90000 gives target 1125000.
            int64_t target = static_cast<int64_t>((sourceTime + origin_) / av_q2d(stream->time_base));
            if (av_seek_frame(input_.get(), stream_, target, AVSEEK_FLAG_BACKWARD) >= 0)
                avcodec_flush_buffers(decoder_.get());
        }
    }
    if (!current_) {
        // The first picture is taken even when it is later than the requested time.
        if (!decodeNext()) throw EngineError("Cannot decode " + path_ + ": no picture in it");
        current_ = std::move(pending_);
    }
    if (!still_) {
        for (;;) {
            if (!pending_ && !decodeNext()) break;
            // At 25 fps with 2.0 s requested, the picture at 2.0 s is taken. The one at 2.04 s
            // exceeds 2.001 and stays pending.
            if (frameTime(pending_.get()) > sourceTime + kTimeSlack) break;
            current_ = std::move(pending_);
            currentFit_.reset();
        }
    }
    if (!currentFit_) currentFit_ = fitter_.fit(current_.get());
    // Each call returns a new reference, so the cached fit outlives the caller's frame.
    FramePtr out = refFrame(currentFit_.get());
    if (!out) throw EngineError("Out of memory");
    return out;
}

}  // namespace engine
