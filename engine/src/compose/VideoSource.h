// The pictures of one video clip's file, asked for by time in the file.
#pragma once

#include "common/AbortFlag.h"
#include "common/FfmpegRaii.h"
#include "compose/FrameFitter.h"
#include "engine/Timeline.h"
#include "input/Decoding.h"

#include <memory>
#include <string>

namespace engine {

class VideoSource {
public:
    // Opens the file and its decoder; throws EngineError naming the file.
    VideoSource(const VideoClip& clip, int outW, int outH, const AbortFlag* abort, DecodeFor use = DecodeFor::Save);

    // The output picture showing the file at `sourceTime` seconds: the last
    // frame due by then; the first frame for earlier times, the last frame
    // for times past the end. Times must not go backwards, except after rewind().
    FramePtr pictureAt(double sourceTime);
    // Lets the next pictureAt() ask for any time, keeping the file and its
    // decoder open: the preview's seeks move a source in place this way.
    void rewind();

private:
    bool decodeNext();        // fills pending_; false at the end of the file
    void restartFromStart();  // forgets the pictures in hand and reads the file from its start again
    // The time of the key picture at or before sourceTime from the file's
    // index; infinity when the index does not tell.
    double keyPictureBefore(double sourceTime) const;
    void seekNear(double sourceTime);  // leaves the first picture read in pending_
    // Seeks (backward from timestamp) and restarts the decoder; false when the file cannot seek.
    bool restartAt(int64_t timestamp, int flags);
    double frameTime(const AVFrame* f) const;
    // Gives a picture without any time the next place after the pictures
    // decoded since the file's start, one frame apart.
    void placeUntimed(AVFrame* f);

    std::string path_;
    bool still_;
    const AbortFlag* abort_;
    InputContextPtr input_;
    CodecContextPtr decoder_;
    int stream_ = -1;
    double origin_ = 0.0;  // the file's time origin, seconds
    FrameFitter fitter_;
    PacketPtr packet_;
    FramePtr current_;     // last decoded frame due
    FramePtr currentFit_;  // current_ placed on the output, made on demand
    FramePtr pending_;     // decoded, not yet due
    bool started_ = false;
    bool rewound_ = false;       // read before and rewound: untimed_ already says how to jump
    bool repositioned_ = false;  // rewind() asked; pictureAt() has not looked yet
    bool inputDone_ = false;
    bool decoderDone_ = false;
    int64_t untimedCount_ = 0;  // pictures without times decoded since the last restart
    bool untimed_ = false;      // the file's pictures carry no times: it is read from its start, never sought
};

}  // namespace engine
