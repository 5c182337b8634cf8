#include "compose/VideoSource.h"

#include "input/LocalInput.h"
#include "input/Orientation.h"
#include "input/TimeOrigin.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "engine/EngineError.h"

#include <cmath>
#include <limits>

namespace engine {

namespace {
constexpr double kTimeSlack = 1e-3;  // seconds; rounding of time bases
// Decoding towards a time further ahead than this skips the pictures no
// other picture refers to (about half of them), which are never shown.
constexpr double kSkipLead = 0.5;    // seconds
constexpr double kSeekMargin = 1.0;  // seconds before the asked time a seek aims at when the time itself lands late
}  // namespace

VideoSource::VideoSource(const VideoClip& clip, int outW, int outH, const AbortFlag* abort, DecodeFor use)
    : path_(clip.path), still_(clip.isStill), abort_(abort), input_(openLocalInput(clip.path, abort)),
      fitter_(outW, outH, clip.resize, 0) {
    stream_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_ < 0) throw EngineError(ErrorKind::InvalidInput, "Cannot open " + path_ + ": it has no picture", path_);
    for (unsigned i = 0; i < input_->nb_streams; ++i)
        if (static_cast<int>(i) != stream_) input_->streams[i]->discard = AVDISCARD_ALL;
    AVStream* stream = input_->streams[stream_];
    decoder_ = openDecoder(input_.get(), stream_, path_, use);
    const Orientation orientation = streamOrientation(stream);
    fitter_ = FrameFitter(outW, outH, clip.resize, orientation.rotation, orientation.mirror);
    origin_ = fileTimeOrigin(input_.get());
    packet_ = makePacket();
    if (!packet_) throw EngineError("Out of memory");
}

double VideoSource::frameTime(const AVFrame* f) const {
    int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (ts == AV_NOPTS_VALUE) return 0.0;
    return ts * av_q2d(input_->streams[stream_]->time_base) - origin_;
}

void VideoSource::placeUntimed(AVFrame* f) {
    const AVStream* stream = input_->streams[stream_];
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
    const int64_t origin = std::llround(origin_ / av_q2d(stream->time_base));
    f->pts = f->best_effort_timestamp = origin + av_rescale_q(untimedCount_++, av_inv_q(rate), stream->time_base);
    untimed_ = true;
}

bool VideoSource::decodeNext() {
    FramePtr frame = makeFrame();
    if (!frame) throw EngineError("Out of memory");
    while (!decoderDone_) {
        int err = avcodec_receive_frame(decoder_.get(), frame.get());
        if (err >= 0) {
            if (!pictureSizeAllowed(frame->width, frame->height))
                throw EngineError(ErrorKind::Unsupported, "Cannot decode " + path_ + ": picture size not supported",
                                  path_);
            if (frame->best_effort_timestamp == AV_NOPTS_VALUE && frame->pts == AV_NOPTS_VALUE)
                placeUntimed(frame.get());
            pending_ = std::move(frame);
            return true;
        }
        if (err == AVERROR_EOF) {
            decoderDone_ = true;
            break;
        }
        if (err == AVERROR_INVALIDDATA) continue;  // a damaged picture is skipped; the last good one holds
        if (err != AVERROR(EAGAIN)) throw fileError(err, "Cannot decode " + path_, path_);
        feedDecoder(input_.get(), decoder_.get(), packet_.get(), stream_, inputDone_, abort_, path_, "Cannot decode ");
    }
    return false;
}

void VideoSource::seekNear(double sourceTime) {
    // Files without an index (MPEG program and transport streams) land
    // near the asked time, not before it, and their first whole picture may
    // come later still: jump back further until the first picture decoded
    // is not later than the one asked for.
    // An indexed file lands on the key picture at or before the time itself,
    // so the first try aims there and decodes the least.
    AVStream* stream = input_->streams[stream_];
    for (double margin = 0.0; sourceTime - margin > 0.0; margin = margin > 0.0 ? margin * 4.0 : kSeekMargin) {
        int64_t target = static_cast<int64_t>((sourceTime - margin + origin_) / av_q2d(stream->time_base));
        if (!restartAt(target, 0)) break;
        if (decodeNext() && frameTime(pending_.get()) <= sourceTime + kTimeSlack) return;
    }
    // The file's first picture: it may still be later than asked, and then it is the right one.
    int64_t first = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // A file that cannot seek at all reads on from where it is.
    if (!restartAt(first, 0)) restartAt(0, AVSEEK_FLAG_BYTE);
}

bool VideoSource::restartAt(int64_t timestamp, int flags) {
    const int index = flags & AVSEEK_FLAG_BYTE ? -1 : stream_;
    if (av_seek_frame(input_.get(), index, timestamp, flags | AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(decoder_.get());
    decoder_->skip_frame = AVDISCARD_DEFAULT;
    pending_.reset();
    untimedCount_ = 0;
    inputDone_ = false;
    decoderDone_ = false;
    return true;
}

void VideoSource::rewind() {
    if (!started_ || still_) return;  // a still keeps its one picture
    repositioned_ = true;             // the next pictureAt() decides: on from here, or back to the start
}

double VideoSource::keyPictureBefore(double sourceTime) const {
    AVStream* stream = input_->streams[stream_];
    const int64_t timestamp = std::llround((sourceTime + origin_) / av_q2d(stream->time_base));
    const int entry = av_index_search_timestamp(stream, timestamp, AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* key = entry >= 0 ? avformat_index_get_entry(stream, entry) : nullptr;
    if (!key) return std::numeric_limits<double>::infinity();
    return key->timestamp * av_q2d(stream->time_base) - origin_;
}

void VideoSource::restartFromStart() {
    current_.reset();
    currentFit_.reset();
    started_ = false;
    rewound_ = true;
    // Back to the start; pictureAt() jumps on from there when the time is far.
    const AVStream* stream = input_->streams[stream_];
    const int64_t first = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    if (!restartAt(first, 0)) restartAt(0, AVSEEK_FLAG_BYTE);
}

FramePtr VideoSource::pictureAt(double sourceTime) {
    if (repositioned_) {
        repositioned_ = false;
        // Ahead of the picture in hand with no key picture between (the index
        // says so, or the time is near), decoding on costs less than a jump
        // back to the key picture before the time.
        const double held = current_ ? frameTime(current_.get()) : 0.0;
        const bool onward =
            current_ && sourceTime + kTimeSlack >= held &&
            (untimed_ || sourceTime - held < kSeekMargin || keyPictureBefore(sourceTime) <= held + kTimeSlack);
        if (!onward) restartFromStart();
    }
    if (!started_) {
        started_ = true;
        // Jump near the wanted time instead of decoding everything before it;
        // a file whose pictures carry no times is only ever read from its
        // start (a rewound source already knows whether it has times).
        if (!still_ && sourceTime > kSeekMargin && (rewound_ || decodeNext()) && !untimed_) seekNear(sourceTime);
    }
    if (!current_) {
        if (!pending_ && !decodeNext())
            throw EngineError(ErrorKind::InvalidInput, "Cannot decode " + path_ + ": no picture in it", path_);
        current_ = std::move(pending_);
        if (still_) {
            // A photo's EXIF orientation arrives with its decoded picture.
            const Orientation o = pictureOrientation(current_.get());
            if (o.rotation != 0 || o.mirror) fitter_.setOrientation(o.rotation, o.mirror);
        }
    }
    if (!still_) {
        for (;;) {
            if (!pending_) {
                const bool farBehind = frameTime(current_.get()) < sourceTime - kSkipLead;
                decoder_->skip_frame = farBehind ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
                if (!decodeNext()) break;
            }
            if (frameTime(pending_.get()) > sourceTime + kTimeSlack) break;
            current_ = std::move(pending_);
            currentFit_.reset();
        }
    }
    if (!currentFit_) {
        try {
            currentFit_ = fitter_.fit(current_.get());
        } catch (const EngineError& e) {
            if (e.kind() != ErrorKind::Unsupported) throw;
            // Name the file and its picture format, and say what helps.
            const char* format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(current_->format));
            throw EngineError(ErrorKind::Unsupported, std::string(e.what()) + " in " + path_ + " (" +
                                                          (format ? format : "unknown") +
                                                          "); convert the file to a common format first");
        }
    }
    FramePtr out = refFrame(currentFit_.get());
    if (!out) throw EngineError("Out of memory");
    return out;
}

}  // namespace engine
