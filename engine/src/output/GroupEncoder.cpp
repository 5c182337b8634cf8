#include "output/GroupEncoder.h"

#include "common/ThreadName.h"

namespace engine {

GroupEncoder::GroupEncoder(AVCodecContext* first, AVCodecContext* second, int groupSize)
    : encoders_{first, second}, groupSize_(groupSize > 0 ? groupSize : 1) {}

GroupEncoder::~GroupEncoder() {
    for (auto& group : inFlight_)
        if (group.valid()) group.wait();
}

GroupEncoder::Done GroupEncoder::encodeGroup(AVCodecContext* encoder, std::vector<FramePtr> pictures) {
    nameThisThread("save-encode-2");
    Done done;
    for (FramePtr& picture : pictures) {
        // Every picture must come back before the next group of this
        // encoder, or it would be written out of order.
        int err = avcodec_send_frame(encoder, picture.get());
        while (err >= 0) {
            PacketPtr packet = makePacket();
            if (!packet) {
                err = AVERROR(ENOMEM);
                break;
            }
            err = avcodec_receive_packet(encoder, packet.get());
            if (err >= 0) done.packets.push_back(std::move(packet));
        }
        if (err != AVERROR(EAGAIN)) {
            done.error = err < 0 ? err : AVERROR_BUG;
            return done;
        }
    }
    if (done.packets.size() != pictures.size()) done.error = AVERROR_BUG;  // the encoder held pictures back
    return done;
}

void GroupEncoder::collectOldest(const Sink& sink) {
    Done done = inFlight_.front().get();
    inFlight_.pop_front();
    if (done.error < 0) throw Failure{done.error};
    for (PacketPtr& packet : done.packets) sink(std::move(packet));
}

void GroupEncoder::submit(const Sink& sink) {
    // The group two back used the same encoder: its packets go first, and
    // they come before those of the group one back, still in flight.
    while (inFlight_.size() >= 2) collectOldest(sink);
    AVCodecContext* encoder = encoders_[groups_ % 2];
    ++groups_;
    inFlight_.push_back(std::async(std::launch::async, &GroupEncoder::encodeGroup, encoder, std::move(gathering_)));
    gathering_.clear();
}

void GroupEncoder::write(const AVFrame* picture, const Sink& sink) {
    FramePtr kept = refFrame(picture);
    if (!kept) throw Failure{AVERROR(ENOMEM)};
    gathering_.push_back(std::move(kept));
    if (static_cast<int>(gathering_.size()) == groupSize_) submit(sink);
}

void GroupEncoder::finish(const Sink& sink) {
    if (!gathering_.empty()) submit(sink);
    while (!inFlight_.empty()) collectOldest(sink);
}

}  // namespace engine
