/*
 * Encodes a smart save's stretches on a background thread and hands their packets to a reader. For
 * each stretch, run() renders pictures with a VideoComposer, encodes them, and pushes every packet
 * and then a null end marker into a queue bounded by bytes. next() pops them in order and wakes
 * the producer when room frees. The mutex guards the queue, its byte count and the stop, done and
 * error flags; a caught failure is rethrown only once the queue is drained.
 */
#include "smart/StretchAhead.h"

#include "common/ThreadName.h"
#include "compose/VideoComposer.h"
#include "engine/EngineError.h"
#include "smart/SeamError.h"

#include <string>

namespace engine {

namespace {

// Thrown inside the thread when the reader has gone; never leaves it.
struct ReaderGone {};

}  // namespace

StretchAhead::StretchAhead(std::vector<StretchSpan> stretches, const Timeline& timeline, const OutputProfile& profile,
                           std::unique_ptr<StretchEncoder> first, EncoderMaker makeEncoder, const AbortFlag* abort,
                           size_t queuedBytes)
    : stretches_(std::move(stretches)), timeline_(timeline), profile_(profile), first_(std::move(first)),
      makeEncoder_(std::move(makeEncoder)), abort_(abort), capacity_(queuedBytes) {
    thread_ = std::thread([this] {
        nameThisThread("save-stretch");
        run();
    });
}

StretchAhead::~StretchAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // The thread leaves at its next push or per-picture stop check, which throw ReaderGone.
    thread_.join();
}

PacketPtr StretchAhead::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || error_ || done_; });
    if (queue_.empty()) {
        if (error_) std::rethrow_exception(error_);
        // All stretches and their end markers were already read, so the reader asked for more than
        // exists.
        throw EngineError("Cannot save: an encoded stretch was read past its end");
    }
    PacketPtr packet = std::move(queue_.front());
    queue_.pop_front();
    // End markers were counted as zero bytes in push, so only real packets are subtracted.
    if (packet) queuedBytes_ -= static_cast<size_t>(packet->size);
    changed_.notify_all();
    return packet;
}

void StretchAhead::push(PacketPtr packet) {
    const size_t bytes = packet ? static_cast<size_t>(packet->size) : 0;
    std::unique_lock<std::mutex> lock(mutex_);
    // One packet always fits, however large.
    changed_.wait(lock, [&] { return stop_ || queue_.empty() || queuedBytes_ + bytes <= capacity_; });
    // A producer blocked on a full queue wakes here and leaves once the destructor sets stop_.
    if (stop_) throw ReaderGone{};
    queuedBytes_ += bytes;
    queue_.push_back(std::move(packet));
    changed_.notify_all();
}

void StretchAhead::run() {
    try {
        for (const StretchSpan& span : stretches_) {
            // first_ is moved out on first use, so every later stretch, or all of them when first
            // is null, gets makeEncoder_.
            std::unique_ptr<StretchEncoder> encoder = first_ ? std::move(first_) : makeEncoder_();
            encodeStretch(span, *encoder);
            push(nullptr);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    } catch (const ReaderGone&) {
        return;
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = std::current_exception();
    }
    // Wakes next() to see done_ or error_.
    changed_.notify_all();
}

void StretchAhead::encodeStretch(const StretchSpan& span, StretchEncoder& encoder) {
    VideoComposer composer(timeline_, profile_.width, profile_.height, profile_.frameRate, abort_);
    composer.skipTo(span.begin);
    const int64_t count = span.end - span.begin;
    int64_t packets = 0;
    auto sink = [&](AVPacket* p) {
        // Packet pts count from the stretch's first picture: a stretch of 100 to 130 has count 30,
        // so valid pts are 0 to 29.
        if (p->pts < 0 || p->pts >= count) throw SeamError("the encoder returned a stray picture");
        PacketPtr kept = makePacket();
        if (!kept) throw EngineError("Out of memory");
        av_packet_move_ref(kept.get(), p);
        push(std::move(kept));
        ++packets;
    };
    for (int64_t i = 0; i < count; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) throw ReaderGone{};
        }
        FramePtr picture = composer.next();
        if (!picture) throw EngineError("Cannot render picture " + std::to_string(span.begin + i));
        picture->pts = i;
        // The first picture is forced to an I-picture so the stretch can be decoded alone.
        picture->pict_type = i == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        encoder.encode(picture.get(), sink);
    }
    // A null picture drains the pictures the encoder still holds.
    encoder.encode(nullptr, sink);
    if (packets != count) throw SeamError("the encoder dropped pictures");
}

}  // namespace engine
