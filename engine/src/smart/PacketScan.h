// The steps a clip's packet scan takes whatever its codec: reading its
// stream's packets in decode order, placing each by its showing time, and
// counting the pictures once all are read.
#pragma once

#include "smart/SourceScan.h"

#include <climits>
#include <cstdint>
#include <functional>

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace engine {

// Calls `onPacket` with every packet of stream `stream` in `input`, in the
// file's order. Throws EngineError when the file cannot be read.
void readStreamPackets(const VideoClip& clip, AVFormatContext* input, int stream, const AbortFlag* abort,
                       const std::function<void(AVPacket*)>& onPacket);

// Where each packet of an H.264 or HEVC stream is shown, in pictures from
// the stream's start, and whether the packets so far came evenly spaced.
class PacketPlaces {
public:
    PacketPlaces(const AVStream* stream, double fps);

    // Notes what the packet's times say about `scan`: an edit list that
    // hides pictures, decode times left out (the packets then count in file
    // order). `untimedFits`: a packet without a showing time is placed from
    // the stream itself once the packets count in file order.
    int64_t place(SourceScan& scan, const AVPacket* packet, bool untimedFits);
    bool evenlySpaced() const { return evenlySpaced_; }

private:
    double fps_;
    int64_t origin_;
    AVRational timeBase_;
    int64_t lastDts_ = INT64_MIN;
    bool evenlySpaced_ = true;
};

// After the packets are read: the rate is constant when the packets were
// evenly spaced and their showing order is 0, 1, 2, ... with one packet
// each. Sets scan.pictures and scan.facts.constantRate.
void countPictures(SourceScan& scan, bool evenlySpaced);

}  // namespace engine
