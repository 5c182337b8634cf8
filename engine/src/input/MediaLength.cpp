#include "input/MediaLength.h"

#include "input/TimeOrigin.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace engine {

namespace {

constexpr double kHeaderSlack = 0.5;        // seconds a header may run past the last packet
constexpr int64_t kFirstTail = 256 * 1024;  // bytes read from the end first
constexpr int64_t kLastTail = 16 * 1024 * 1024;
constexpr int kMaxTailPackets = 200000;
constexpr double kSameEnd = 0.01;      // seconds two reads of the tail may differ by
constexpr double kLongestClaim = 1e7;  // seconds; a header claiming more is sought as "the end"

bool finitePositive(double v) { return std::isfinite(v) && v > 0.0; }

double frameSeconds(const AVStream* s) {
    for (AVRational r : {s->avg_frame_rate, s->r_frame_rate})
        if (r.num > 0 && r.den > 0) return av_q2d(av_inv_q(r));
    return 0.0;
}

// Formats that read by their own index of every sample: a byte seek does
// not move their reading, so the index itself says where the content ends.
bool readsByIndex(const AVFormatContext* input) {
    const std::string name = input->iformat->name;
    return name.rfind("mov,", 0) == 0 || name == "avi";
}

double indexEnd(const AVFormatContext* input, const std::vector<int>& streams) {
    double end = -1.0;
    for (int i : streams) {
        AVStream* s = input->streams[i];
        const int count = avformat_index_get_entries_count(s);
        if (count <= 0) continue;
        const AVIndexEntry* last = avformat_index_get_entry(s, count - 1);
        if (!last || last->timestamp == AV_NOPTS_VALUE) continue;
        double at = last->timestamp * av_q2d(s->time_base);
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) at += frameSeconds(s);
        end = std::max(end, at);
    }
    return end;
}

bool isMatroska(const AVFormatContext* input) { return std::string(input->iformat->name).rfind("matroska", 0) == 0; }

// The end of the last packet of `streams` read from the current position to
// the end of the file, or negative. Packets from before byte `fromByte` are
// passed over: a demuxer that cannot land inside its file (Matroska after a
// byte seek) starts again from its first cluster, and those packets say
// nothing about where the file ends.
double endOfPackets(AVFormatContext* input, const std::vector<int>& streams, int64_t fromByte) {
    PacketPtr packet = makePacket();
    if (!packet) return -1.0;
    double end = -1.0;
    for (int n = 0; n < kMaxTailPackets && av_read_frame(input, packet.get()) >= 0; ++n) {
        const int index = packet->stream_index;
        const bool wanted = std::find(streams.begin(), streams.end(), index) != streams.end();
        if (wanted && (packet->pos < 0 || packet->pos >= fromByte)) {
            const AVStream* s = input->streams[index];
            const bool video = s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            const double frame =
                packet->duration > 0 ? packet->duration * av_q2d(s->time_base) : (video ? frameSeconds(s) : 0.0);
            if (packet->pts != AV_NOPTS_VALUE) {
                end = std::max(end, packet->pts * av_q2d(s->time_base) + frame);
            } else if (packet->dts != AV_NOPTS_VALUE) {
                // Shown after the pictures reordered ahead of it.
                const int delay = video ? std::max(0, s->codecpar->video_delay) : 0;
                end = std::max(end, packet->dts * av_q2d(s->time_base) + frame * (1 + delay));
            }
        }
        av_packet_unref(packet.get());
    }
    return end;
}

// The end of the last packet found in the last `tail` bytes, or negative.
// `jumped`: an earlier read of this input jumped into the file, and the
// index it left may hold times made up there.
double tailEnd(AVFormatContext* input, const std::vector<int>& streams, int64_t size, int64_t tail, bool jumped) {
    // A file smaller than the window is read from its first packet, found by
    // time where the index can still be trusted: a byte seek to 0 puts some
    // demuxers inside their header.
    if (size <= tail) {
        const int err = jumped ? av_seek_frame(input, -1, 0, AVSEEK_FLAG_BYTE)
                               : avformat_seek_file(input, -1, INT64_MIN, INT64_MIN, INT64_MAX, 0);
        if (err < 0) return -1.0;
        return endOfPackets(input, streams, 0);
    }
    if (av_seek_frame(input, -1, size - tail, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_ANY) < 0) return -1.0;
    return endOfPackets(input, streams, size - tail);
}

// Matroska finds a time through its cues, or cluster by cluster: it lands on
// the last keyframe before `claimed` (the whole file when the header says
// nothing), and the packets from there show where the content really ends.
double matroskaEnd(AVFormatContext* input, const std::vector<int>& streams, double claimed) {
    int64_t target = INT64_MAX / 2;
    if (claimed > 0.0 && claimed < kLongestClaim)
        target = std::llround(claimed * AV_TIME_BASE) + (input->start_time != AV_NOPTS_VALUE ? input->start_time : 0);
    if (avformat_seek_file(input, -1, INT64_MIN, target, target, 0) < 0 &&
        avformat_seek_file(input, -1, INT64_MIN, INT64_MIN, INT64_MAX, 0) < 0)
        return -1.0;
    return endOfPackets(input, streams, 0);
}

// The length the header gives, or negative.
double headerLength(const AVFormatContext* input, const std::vector<int>& streams) {
    const double whole = input->duration != AV_NOPTS_VALUE ? input->duration / static_cast<double>(AV_TIME_BASE) : -1.0;
    if (finitePositive(whole)) return whole;
    double longest = -1.0;
    for (int i : streams) {
        const AVStream* s = input->streams[i];
        if (s->duration == AV_NOPTS_VALUE) continue;
        const double d = s->duration * av_q2d(s->time_base);
        if (finitePositive(d)) longest = std::max(longest, d);
    }
    return longest;
}

bool interrupted(const AVFormatContext* input) {
    const AVIOInterruptCB& cb = input->interrupt_callback;
    return cb.callback && cb.callback(cb.opaque) != 0;
}

// What the packets add up to, read from the start: pictures counted times
// the frame's length, sound by the packets' own lengths. The length of a
// file whose packets carry no times; negative when that tells nothing, or
// when the reading was stopped.
double countedLength(AVFormatContext* input, const std::vector<int>& streams) {
    if (avformat_seek_file(input, -1, INT64_MIN, INT64_MIN, INT64_MAX, 0) < 0 &&
        av_seek_frame(input, -1, 0, AVSEEK_FLAG_BYTE) < 0)
        return -1.0;
    PacketPtr packet = makePacket();
    if (!packet) return -1.0;
    std::vector<double> total(streams.size(), 0.0);
    std::vector<bool> known(streams.size(), true);
    while (av_read_frame(input, packet.get()) >= 0) {
        const auto at = std::find(streams.begin(), streams.end(), packet->stream_index);
        if (at != streams.end()) {
            const size_t k = static_cast<size_t>(at - streams.begin());
            const AVStream* s = input->streams[*at];
            const double frame = s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? frameSeconds(s) : 0.0;
            const double length = packet->duration > 0 ? packet->duration * av_q2d(s->time_base) : frame;
            if (length > 0.0) total[k] += length;
            else known[k] = false;
        }
        av_packet_unref(packet.get());
    }
    if (interrupted(input)) return -1.0;
    double longest = -1.0;
    for (size_t k = 0; k < streams.size(); ++k)
        if (known[k] && total[k] > 0.0) longest = std::max(longest, total[k]);
    return longest;
}

}  // namespace

double contentLength(AVFormatContext* input, const std::vector<int>& streams, double claimed) {
    if (streams.empty()) return -1.0;
    double end = -1.0;
    if (readsByIndex(input)) {
        end = indexEnd(input, streams);
    } else if (isMatroska(input)) {
        end = matroskaEnd(input, streams, claimed);
    } else if (input->pb && (input->pb->seekable & AVIO_SEEKABLE_NORMAL) &&
               !(input->iformat->flags & AVFMT_NO_BYTE_SEEK)) {
        const int64_t size = avio_size(input->pb);
        int64_t tail = kFirstTail;
        for (; size > 0; tail *= 4) {
            end = tailEnd(input, streams, size, tail, tail > kFirstTail);
            if (end >= 0.0 || tail >= size || tail >= kLastTail) break;
        }
        // Some demuxers make times up from where they start reading (raw
        // streams, sound without an index): after a jump into the tail they
        // start again near zero. Real times end at the same place however
        // much of the tail is read.
        if (end >= 0.0 && tail < size && std::fabs(tailEnd(input, streams, size, tail * 4, true) - end) > kSameEnd)
            end = -1.0;
    }
    if (end < 0.0) return -1.0;
    return end - containerStart(input, streams);
}

double mediaLength(AVFormatContext* input, const std::vector<int>& streams) {
    const double header = headerLength(input, streams);
    const double content = contentLength(input, streams, header);
    // Formats without a length in their header (program and transport
    // streams, raw streams) only estimate one, from a few timestamps or the bit rate.
    const bool lengthInHeader = readsByIndex(input) || isMatroska(input);
    const bool estimated = !lengthInHeader && input->duration_estimation_method != AVFMT_DURATION_FROM_STREAM;
    if (finitePositive(content)) {
        if (header < 0.0 || estimated || header > content + kHeaderSlack) return content;
        return header;
    }
    if (header > 0.0 && !estimated) return header;
    // No packet gives a time it can be trusted with: what the packets hold
    // says how long the file plays.
    const double counted = countedLength(input, streams);
    return counted > 0.0 ? counted : header;
}

}  // namespace engine
