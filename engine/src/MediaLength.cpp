#include "MediaLength.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace engine {

namespace {

constexpr double kHeaderSlack = 0.5;        // seconds a header may run past the last packet
constexpr int64_t kFirstTail = 256 * 1024;  // bytes read from the end first
constexpr int64_t kLastTail = 16 * 1024 * 1024;
constexpr int kMaxTailPackets = 200000;

bool finitePositive(double v) { return std::isfinite(v) && v > 0.0; }

// The zero of the file's times, in seconds.
double fileStart(const AVFormatContext* input, const std::vector<int>& streams) {
    if (input->start_time != AV_NOPTS_VALUE) return input->start_time / static_cast<double>(AV_TIME_BASE);
    double start = std::numeric_limits<double>::infinity();
    for (int i : streams) {
        const AVStream* s = input->streams[i];
        if (s->start_time != AV_NOPTS_VALUE) start = std::min(start, s->start_time * av_q2d(s->time_base));
    }
    return std::isfinite(start) ? start : 0.0;
}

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

// The end of the last packet found in the last `tail` bytes, or negative.
double tailEnd(AVFormatContext* input, const std::vector<int>& streams, int64_t size, int64_t tail) {
    // A file smaller than the window is read from its first packet: a byte
    // seek to 0 would put some demuxers (Matroska) inside their header.
    const int err = size > tail ? av_seek_frame(input, -1, size - tail, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_ANY)
                                : avformat_seek_file(input, -1, INT64_MIN, INT64_MIN, INT64_MAX, 0);
    if (err < 0) return -1.0;
    PacketPtr packet = makePacket();
    if (!packet) return -1.0;
    double end = -1.0;
    for (int n = 0; n < kMaxTailPackets && av_read_frame(input, packet.get()) >= 0; ++n) {
        const int index = packet->stream_index;
        if (std::find(streams.begin(), streams.end(), index) != streams.end()) {
            const AVStream* s = input->streams[index];
            const bool video = s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            const double frame = packet->duration > 0 ? packet->duration * av_q2d(s->time_base)
                                                      : (video ? frameSeconds(s) : 0.0);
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

}  // namespace

double contentLength(AVFormatContext* input, const std::vector<int>& streams) {
    if (streams.empty()) return -1.0;
    double end = -1.0;
    if (readsByIndex(input)) {
        end = indexEnd(input, streams);
    } else if (input->pb && (input->pb->seekable & AVIO_SEEKABLE_NORMAL) &&
               !(input->iformat->flags & AVFMT_NO_BYTE_SEEK)) {
        const int64_t size = avio_size(input->pb);
        for (int64_t tail = kFirstTail; size > 0 && end < 0.0; tail *= 4) {
            end = tailEnd(input, streams, size, tail);
            if (tail >= size || tail >= kLastTail) break;
        }
    }
    if (end < 0.0) return -1.0;
    return end - fileStart(input, streams);
}

double mediaLength(AVFormatContext* input, const std::vector<int>& streams) {
    double header = input->duration != AV_NOPTS_VALUE ? input->duration / static_cast<double>(AV_TIME_BASE) : -1.0;
    if (!finitePositive(header)) {
        header = -1.0;
        for (int i : streams) {
            const AVStream* s = input->streams[i];
            if (s->duration == AV_NOPTS_VALUE) continue;
            const double d = s->duration * av_q2d(s->time_base);
            if (finitePositive(d)) header = std::max(header, d);
        }
    }
    const double content = contentLength(input, streams);
    if (!finitePositive(content)) return header;
    // Formats without a length in their header (program and transport
    // streams) only estimate one, from a few timestamps or the bit rate.
    const bool lengthInHeader = readsByIndex(input) || std::string(input->iformat->name).rfind("matroska", 0) == 0;
    const bool estimated = !lengthInHeader && input->duration_estimation_method != AVFMT_DURATION_FROM_STREAM;
    if (header < 0.0 || estimated || header > content + kHeaderSlack) return content;
    return header;
}

}  // namespace engine
