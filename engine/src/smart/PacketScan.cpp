/*
 * Holds the codec-independent steps of a packet scan. readStreamPackets feeds each packet of one
 * stream to a callback. PacketPlaces turns each packet's showing time into a picture number and
 * notes uneven spacing. countPictures then checks that the numbers sorted form 0, 1, 2, ... with
 * no gap or repeat.
 */
#include "smart/PacketScan.h"

#include "common/FfmpegRaii.h"
#include "engine/EngineError.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>

namespace engine {

void readStreamPackets(const VideoClip& clip, AVFormatContext* input, int stream, const AbortFlag* abort,
                       const std::function<void(AVPacket*)>& onPacket) {
    PacketPtr packet = makePacket();
    if (!packet) throw EngineError("Out of memory");
    for (;;) {
        int err = av_read_frame(input, packet.get());
        if (err == AVERROR_EOF) break;
        if (abort && abort->raised()) throw stoppedError();
        if (err < 0) throw fileError(err, "Cannot read " + clip.path, clip.path);
        if (packet->stream_index == stream) onPacket(packet.get());
        av_packet_unref(packet.get());
    }
}

// Showing times count from the stream's start time, or from 0 when the stream has none.
PacketPlaces::PacketPlaces(const AVStream* stream, double fps)
    : fps_(fps), origin_(stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0), timeBase_(stream->time_base) {}

int64_t PacketPlaces::place(SourceScan& scan, const AVPacket* packet, bool untimedFits) {
    StreamFacts& f = scan.facts;
    if ((packet->flags & AV_PKT_FLAG_DISCARD) && f.streamProblem.empty())
        f.streamProblem = "its edit list hides some of its pictures";
    // Matroska stores no decode times: the packets' order in the file is
    // their decode order, and the copier counts them.
    if (packet->dts == AV_NOPTS_VALUE) scan.readInOrder = true;
    const bool untimed = packet->pts == AV_NOPTS_VALUE && !(untimedFits && scan.readInOrder);
    if (untimed || (!scan.readInOrder && packet->dts <= lastDts_)) evenlySpaced_ = false;
    lastDts_ = packet->dts;
    // Example: with time base 1/90000 at 25 fps, a pts 7200 past the origin gives 7200/90000*25 =
    // 2.0, so picture 2. A pts of 8100 gives 2.25, which also rounds to 2 but is more than 0.1
    // off, so the stream no longer counts as evenly spaced.
    const double exact = (packet->pts - origin_) * av_q2d(timeBase_) * fps_;
    const int64_t picture = std::llround(exact);
    if (std::fabs(exact - picture) > 0.1) evenlySpaced_ = false;
    return picture;
}

void countPictures(SourceScan& scan, bool evenlySpaced) {
    std::vector<int64_t> shown;
    for (const ScannedPacket& p : scan.packets) shown.push_back(p.picture);
    std::sort(shown.begin(), shown.end());
    // After sorting, each number must equal its rank: 0, 2, 1 passes, but a repeat (0, 1, 1) or a
    // gap (0, 2, 3) fails.
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i] != static_cast<int64_t>(i)) evenlySpaced = false;
    scan.facts.constantRate = evenlySpaced && !shown.empty();
    scan.pictures = static_cast<int64_t>(shown.size());
}

}  // namespace engine
