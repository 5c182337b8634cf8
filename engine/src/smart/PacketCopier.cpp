/*
 * Hands one clip's packets to a sink exactly as its file stores them, starting at an IDR listed in
 * the clip's scan. copy looks the IDR up, seekTo makes it the next packet read, and readNext first
 * returns any packet seekTo read ahead into held_ before reading the file. The open input, held_
 * and next_ persist across calls, so a copy that starts where the last one stopped reads on
 * without reopening or seeking.
 */
#include "smart/PacketCopier.h"

#include "input/LocalInput.h"
#include "smart/SeamError.h"

#include <algorithm>

namespace engine {

PacketCopier::PacketCopier(const VideoClip& clip, const SourceScan& scan, const AbortFlag* abort)
    : path_(clip.path), scan_(scan), abort_(abort) {}

// Only a packet flagged as an IDR and showing `picture` counts; the first such packet in decode
// order is taken, and finding none throws a SeamError.
size_t PacketCopier::indexOf(int64_t picture) const {
    auto first = std::find_if(scan_.packets.begin(), scan_.packets.end(),
                              [&](const ScannedPacket& p) { return p.idr && p.picture == picture; });
    if (first == scan_.packets.end()) throw SeamError("no IDR where the plan cuts " + path_);
    return static_cast<size_t>(first - scan_.packets.begin());
}

// `count` counts packets handed to the sink, not packets read. For example, if pictures 46 and 47
// are flagged leading and follow the IDR of picture 48 in decode order, copy(48, 3) reads five
// packets but hands out three, numbered 0, 1 and 2.
void PacketCopier::copy(int64_t picture, int64_t count, const std::function<void(AVPacket*, int64_t, int64_t)>& sink) {
    const size_t from = indexOf(picture);
    if (count < 0) throw SeamError("the plan copies more than " + path_ + " holds");
    seekTo(from);
    PacketPtr packet = makePacket();
    if (!packet) throw EngineError("Out of memory");
    size_t index = from;
    for (int64_t k = 0; k < count; ++index) {
        if (index >= scan_.packets.size()) throw SeamError("the plan copies more than " + path_ + " holds");
        const ScannedPacket& expected = scan_.packets[index];
        readNext(packet.get());
        if ((!scan_.readInOrder && packet->dts != expected.dts) || packet->size != expected.size)
            throw SeamError(path_ + " reads differently from its scan");
        // The starting picture's leading pictures are shown before it, where the copy does not reach.
        if (!(expected.leading && expected.picture < picture)) {
            // The sink gets the packet without the side data the demuxer attached.
            av_packet_free_side_data(packet.get());
            sink(packet.get(), k++, expected.picture);
        }
        av_packet_unref(packet.get());
    }
    // Remembers where reading stopped, so a later copy from this index reads straight on.
    next_ = index;
}

// Makes packet `index` the next one read: reading on, a seek to it, or
// reading from the start when the seek landed past it (or the container's
// decode times cannot be trusted to find it).
void PacketCopier::seekTo(size_t index) {
    if (input_ && next_ == index) return;
    if (scan_.readInOrder) {
        // Counting packets in file order cannot go backwards: when the wanted packet was already
        // passed, the file is opened again and counted from its first packet.
        if (!input_ || next_ > index) {
            held_.reset();
            input_ = openLocalInput(path_, abort_);  // read as the scan read it, so the packets split alike
            for (unsigned i = 0; i < input_->nb_streams; ++i)
                if (static_cast<int>(i) != scan_.stream) input_->streams[i]->discard = AVDISCARD_ALL;
            next_ = 0;
        }
        PacketPtr skipped = makePacket();
        if (!skipped) throw EngineError("Out of memory");
        for (; next_ < index; ++next_) {
            if (!readFromFile(skipped.get())) throw SeamError(path_ + " ended before the packets to copy");
            av_packet_unref(skipped.get());
        }
        return;
    }
    const int64_t dts = scan_.packets[index].dts;
    PacketPtr probe = makePacket();
    if (!probe) throw EngineError("Out of memory");
    for (int attempt = 0; attempt < 2; ++attempt) {
        held_.reset();
        input_ = openLocalInput(path_, abort_, StreamInfo::HeadersIfEnough);
        for (unsigned i = 0; i < input_->nb_streams; ++i)
            if (static_cast<int>(i) != scan_.stream) input_->streams[i]->discard = AVDISCARD_ALL;
        if (attempt == 0 && index > 0) av_seek_frame(input_.get(), scan_.stream, dts, AVSEEK_FLAG_BACKWARD);
        // A packet with a later decode time ends this attempt. The second attempt never seeks, so
        // it reads the whole file from its start.
        while (readFromFile(probe.get())) {
            if (probe->dts == dts) {
                // The matched packet is kept rather than handed out, so the next readNext returns
                // it first.
                held_ = std::move(probe);
                next_ = index;
                return;
            }
            const bool past = probe->dts > dts;
            av_packet_unref(probe.get());
            if (past) break;
        }
    }
    throw SeamError("cannot find the packet to copy in " + path_);
}

bool PacketCopier::readFromFile(AVPacket* packet) {
    for (;;) {
        if (abort_ && abort_->raised()) throw stoppedError();
        int err = av_read_frame(input_.get(), packet);
        if (err == AVERROR_EOF) return false;
        if (err < 0) throw fileError(err, "Cannot read " + path_, path_);
        if (packet->stream_index == scan_.stream) return true;
        av_packet_unref(packet);
    }
}

void PacketCopier::readNext(AVPacket* packet) {
    if (held_) {
        av_packet_move_ref(packet, held_.get());
        held_.reset();
        return;
    }
    if (!readFromFile(packet)) throw SeamError(path_ + " ended before the packets to copy");
}

}  // namespace engine
