// Reads one clip's compressed pictures from an IDR on, exactly as they are
// in its file, for a smart save to copy.
#pragma once

#include "common/AbortFlag.h"
#include "common/FfmpegRaii.h"
#include "engine/Timeline.h"
#include "smart/SourceScan.h"

#include <functional>
#include <string>

namespace engine {

class PacketCopier {
public:
    // `scan` is the clip's scan and must outlive the copier.
    PacketCopier(const VideoClip& clip, const SourceScan& scan, const AbortFlag* abort);

    // Calls sink(packet, decodeIndex, picture) for `count` packets in decode
    // order from the IDR showing source picture `picture`, leaving out
    // the pictures decoded after it that are shown before it. Throws
    // SeamError when the file does not read as its scan said.
    void copy(int64_t picture, int64_t count,
              const std::function<void(AVPacket*, int64_t decodeIndex, int64_t picture)>& sink);

    // The index in the scan's packets of the IDR showing source picture `picture`.
    size_t indexOf(int64_t picture) const;

private:
    void seekTo(size_t index);
    bool readFromFile(AVPacket* packet);
    void readNext(AVPacket* packet);

    std::string path_;
    const SourceScan& scan_;
    const AbortFlag* abort_;
    InputContextPtr input_;
    PacketPtr held_;   // read ahead while seeking, not yet handed out
    size_t next_ = 0;  // index in scan_.packets of the next packet read
};

}  // namespace engine
