/*
 * Runs one writer thread that passes packets from bounded per-stream queues to
 * av_interleaved_write_frame, each time taking the queued front with the earliest dts. Producers
 * call push, which blocks while their queue is full, and then endStream. drain waits until
 * everything is written or writing has stopped, then joins. One mutex and one condition variable
 * guard all state, and every change wakes all waiters so that each rechecks its own condition. A
 * write error or abandon stops the thread and makes later pushes return false.
 */
#include "output/PacketMuxer.h"

#include "common/ThreadName.h"

namespace engine {

// thread_ is the last member, so run() starts only after queues_ and ended_ exist. `queued` needs
// one entry per stream.
PacketMuxer::PacketMuxer(AVFormatContext* output, std::vector<size_t> queued)
    : output_(output), capacity_(std::move(queued)), queues_(output->nb_streams), ended_(output->nb_streams, false),
      thread_([this] { run(); }) {}

PacketMuxer::~PacketMuxer() {
    // Abandoning first wakes run() and any blocked push or drain; without it the join could wait
    // forever on streams that never end.
    abandon();
    if (thread_.joinable()) thread_.join();
}

bool PacketMuxer::push(PacketPtr packet) {
    const auto stream = static_cast<size_t>(packet->stream_index);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return abandoned_ || error_ || queues_[stream].size() < capacity_[stream]; });
    // The packet, held by value, is freed on return.
    if (abandoned_ || error_) return false;
    queues_[stream].push_back(std::move(packet));
    changed_.notify_all();
    return true;
}

void PacketMuxer::endStream(int stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_[static_cast<size_t>(stream)] = true;
    changed_.notify_all();
}

int PacketMuxer::drain() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_ || abandoned_ || error_; });
    }
    // The join happens outside the lock because run() takes the mutex on its way out.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    // A write error wins over everything else; an abandon before done_ gives AVERROR_EXIT; an
    // abandon after done_, as in the destructor, still gives 0.
    return error_ ? error_ : abandoned_ && !done_ ? AVERROR_EXIT : 0;
}

void PacketMuxer::abandon() {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
}

int PacketMuxer::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

// Only when every stream has a packet queued or has ended can the earliest
// be known; the streams' own order is kept.
int PacketMuxer::nextStream() const {
    int best = -1;
    for (size_t s = 0; s < queues_.size(); ++s) {
        if (queues_[s].empty()) {
            // One silent stream that has not ended holds every other stream back until it sends a
            // packet or ends.
            if (!ended_[s]) return -1;
            continue;
        }
        const AVPacket* p = queues_[s].front().get();
        if (best < 0) {
            best = static_cast<int>(s);
            continue;
        }
        const AVPacket* b = queues_[static_cast<size_t>(best)].front().get();
        // Example: a video dts of 2 in 1/25 (0.08 s) against an audio dts of 3072 in 1/48000
        // (0.064 s) picks the audio. On ties the lower stream index stays.
        if (av_compare_ts(p->dts, output_->streams[s]->time_base, b->dts,
                          output_->streams[static_cast<size_t>(best)]->time_base) < 0)
            best = static_cast<int>(s);
    }
    return best;
}

void PacketMuxer::run() {
    nameThisThread("save-mux");
    for (;;) {
        PacketPtr packet;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            int stream = -1;
            changed_.wait(lock, [&] {
                // Packets still queued at an abandon are never written.
                if (abandoned_) return true;
                stream = nextStream();
                if (stream >= 0) return true;
                for (size_t s = 0; s < queues_.size(); ++s)
                    if (!ended_[s] || !queues_[s].empty()) return false;
                return true;  // all ended and written
            });
            if (abandoned_) return;
            if (stream < 0) {
                done_ = true;
                changed_.notify_all();
                return;
            }
            packet = std::move(queues_[static_cast<size_t>(stream)].front());
            queues_[static_cast<size_t>(stream)].pop_front();
            changed_.notify_all();
        }
        // Writing outside the lock lets producers keep queueing during the disk write.
        const int err = av_interleaved_write_frame(output_, packet.get());
        if (err < 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Later pushes return false and drain returns this code; packets still queued are
            // freed only when the muxer is destroyed.
            error_ = err;
            changed_.notify_all();
            return;
        }
    }
}

}  // namespace engine
