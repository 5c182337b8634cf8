// Encodes one picture stream on two encoders of the same settings, whole
// groups of pictures in turn, each group on a thread of its own while the
// caller gathers the next: for an encoder without threads of its own
// (WMV8), whose groups start afresh with an intra picture and share no
// state (a fixed quantiser, nothing held back), the stream is the one a
// single encoder makes, on two cores. Packets come out in picture order.
#pragma once

#include "common/FfmpegRaii.h"

#include <deque>
#include <functional>
#include <future>
#include <vector>

namespace engine {

class GroupEncoder {
public:
    // Each packet of a finished group, in order; times in the encoder's time base.
    using Sink = std::function<void(PacketPtr)>;
    // A failed encode: the AVERROR.
    struct Failure {
        int error;
    };

    // `first` and `second` are open, alike, and hand back a packet for each
    // picture at once. `groupSize` is their GOP size, so each group they
    // get starts with the intra picture they put there. Both outlive this
    // object.
    GroupEncoder(AVCodecContext* first, AVCodecContext* second, int groupSize);
    ~GroupEncoder();  // waits for the groups in flight
    GroupEncoder(const GroupEncoder&) = delete;
    GroupEncoder& operator=(const GroupEncoder&) = delete;

    // Takes a reference to the picture. Throws Failure.
    void write(const AVFrame* picture, const Sink& sink);
    // Encodes what is gathered and hands every packet left to sink. Throws Failure.
    void finish(const Sink& sink);

private:
    struct Done {
        int error = 0;
        std::vector<PacketPtr> packets;
    };
    static Done encodeGroup(AVCodecContext* encoder, std::vector<FramePtr> pictures);
    void submit(const Sink& sink);
    void collectOldest(const Sink& sink);

    AVCodecContext* encoders_[2];
    int groupSize_;
    int64_t groups_ = 0;  // submitted so far; group k goes to encoder k % 2
    std::vector<FramePtr> gathering_;
    std::deque<std::future<Done>> inFlight_;  // oldest first, at most one per encoder
};

}  // namespace engine
