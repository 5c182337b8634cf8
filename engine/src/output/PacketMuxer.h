// Writes the packets of a movie's streams into its file on a thread of its
// own, in time order, so that the encoders never wait on the muxer or the
// disk. Each stream has a queue of its own size; a producer blocks while
// its queue is full.
#pragma once

#include "common/FfmpegRaii.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class PacketMuxer {
public:
    // `output` has its header written and outlives the muxer. Each packet's
    // times are in its stream's time base. `queued` holds each stream's
    // queue size, by stream index.
    PacketMuxer(AVFormatContext* output, std::vector<size_t> queued);
    ~PacketMuxer();  // abandons what is queued and joins the thread

    // False (the packet dropped) once the muxer has failed or was abandoned.
    bool push(PacketPtr packet);
    // The stream sends no more packets.
    void endStream(int stream);
    // Waits until every stream has ended and all is written, then stops the
    // thread. Returns 0 or the AVERROR that stopped the writing.
    int drain();
    // Ends the writing now, waking whoever waits.
    void abandon();
    // The AVERROR that stopped the writing, or 0.
    int error() const;

private:
    void run();
    int nextStream() const;  // the queued packet that comes first, or -1

    AVFormatContext* output_;
    std::vector<size_t> capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::deque<PacketPtr>> queues_;
    std::vector<bool> ended_;
    bool abandoned_ = false;
    bool done_ = false;
    int error_ = 0;
    std::thread thread_;
};

}  // namespace engine
