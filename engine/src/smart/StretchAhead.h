// The encoded stretches of a smart save, made on a thread of their own from
// the moment the save starts, so the encoder works while the copied
// pictures before the first stretch and the sound are being written.
// Packets wait in a queue bounded by their size; a failure, a SeamError
// included, reaches the reader as it was thrown.
#pragma once

#include "common/AbortFlag.h"
#include "common/FfmpegRaii.h"
#include "engine/Timeline.h"
#include "output/OutputProfile.h"
#include "smart/StretchEncoder.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

struct StretchSpan {
    int64_t begin = 0, end = 0;  // output pictures [begin, end)
};

class StretchAhead {
public:
    using EncoderMaker = std::function<std::unique_ptr<StretchEncoder>()>;

    // Each stretch gets a fresh encoder from `makeEncoder`, except the first,
    // which gets `first` when it is given. The stretches are encoded in
    // their order.
    StretchAhead(std::vector<StretchSpan> stretches, const Timeline& timeline, const OutputProfile& profile,
                 std::unique_ptr<StretchEncoder> first, EncoderMaker makeEncoder, const AbortFlag* abort,
                 size_t queuedBytes = size_t{64} << 20);
    ~StretchAhead();  // stops the thread where it is
    StretchAhead(const StretchAhead&) = delete;
    StretchAhead& operator=(const StretchAhead&) = delete;

    // The next packet of the stretch being read, in decode order, its pts
    // counted from the stretch's first picture; null once that stretch has
    // ended (the next call reads the following one). Throws what the
    // encoding threw.
    PacketPtr next();

private:
    void run();
    void encodeStretch(const StretchSpan& span, StretchEncoder& encoder);
    void push(PacketPtr packet);  // null marks a stretch's end

    std::vector<StretchSpan> stretches_;
    const Timeline& timeline_;
    OutputProfile profile_;
    std::unique_ptr<StretchEncoder> first_;
    EncoderMaker makeEncoder_;
    const AbortFlag* abort_;
    size_t capacity_;

    std::mutex mutex_;  // guards what follows
    std::condition_variable changed_;
    std::deque<PacketPtr> queue_;
    size_t queuedBytes_ = 0;
    bool stop_ = false;
    bool done_ = false;
    std::exception_ptr error_;
    std::thread thread_;  // last: starts once the rest is in place
};

}  // namespace engine
