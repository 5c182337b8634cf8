// Opening a user's file with libavformat as a local file and nothing else:
// the path never reaches FFmpeg's URL or protocol parsing.
#pragma once

#include "FfmpegRaii.h"

#include <atomic>
#include <chrono>
#include <string>

namespace engine {

// Largest picture the engine decodes; larger ones are refused before decoding.
constexpr int kMaxPictureSide = 16384;
constexpr long long kMaxPicturePixels = 8192LL * 8192LL;

// A stop flag that also breaks FFmpeg's blocking I/O. FFmpeg keeps a copy
// of callback() in every context it opens, so the flag must outlive them.
class AbortFlag {
public:
    AbortFlag() = default;
    // A flag that also raises itself once `limit` has passed.
    explicit AbortFlag(std::chrono::steady_clock::duration limit)
        : deadline_(std::chrono::steady_clock::now() + limit), hasDeadline_(true) {}

    void raise() { aborted_.store(true); }
    bool raised() const { return aborted_.load() || expired(); }
    bool expired() const { return hasDeadline_ && std::chrono::steady_clock::now() > deadline_; }
    AVIOInterruptCB callback() const { return AVIOInterruptCB{&AbortFlag::check, const_cast<AbortFlag*>(this)}; }

private:
    static int check(void* self) { return static_cast<AbortFlag*>(self)->raised() ? 1 : 0; }
    std::atomic<bool> aborted_{false};
    std::chrono::steady_clock::time_point deadline_{};
    bool hasDeadline_ = false;
};

// Reading a file's headers for a probe or a check may not stall the caller
// (often the GUI thread) for ever: a file on a hung share gives up.
constexpr std::chrono::seconds kHeaderReadLimit{10};

// "file:" + the absolute form of path, for avio/avformat calls.
std::string localFileUrl(const std::string& path);

// How much of a file to read before answering.
enum class StreamInfo {
    Full,          // decode the first packets of every stream (what playing needs)
    HeadersIfEnough,  // stop at the headers when they already give size, rate and length
    HeadersOnly       // never decode: streams a header does not name appear as their packets are read
};

// Opens and reads stream info. Throws EngineError naming the file.
// abort may be null.
InputContextPtr openLocalInput(const std::string& path, const AbortFlag* abort = nullptr,
                               StreamInfo depth = StreamInfo::Full);

// How a decoder's pictures are used: a save decodes beside its encoder; a
// person waits for each picture of a preview, as after a seek.
enum class DecodeFor { Save, Preview };

// Opens a decoder for stream `index` of input. Throws EngineError.
CodecContextPtr openDecoder(AVFormatContext* input, int index, const std::string& path,
                            DecodeFor use = DecodeFor::Save);

// Gives the decoder of stream `index` what it asked for (after EAGAIN): the
// next packet of that stream read from input, or the flush once the file has
// ended, which a file cut short does where its data ends (inputDone is set
// then). A damaged packet is skipped. Throws EngineError: stoppedError() when
// abort is raised, otherwise "Cannot read <path>" or `decodeFailure` + path.
void feedDecoder(AVFormatContext* input, AVCodecContext* decoder, AVPacket* packet, int index,
                 bool& inputDone, const AbortFlag* abort, const std::string& path,
                 const char* decodeFailure);

bool pictureSizeAllowed(int width, int height);

}  // namespace engine

namespace engine {

// Clockwise turn in degrees (0, 90, 180 or 270) that shows the stream
// upright, after the mirroring streamOrientation gives (a picture shown
// flipped top to bottom is mirrored and turned by 180).
int streamRotation(const AVStream* stream);

// The zero of the file's clock, in seconds: the earliest start among the
// picture and sound streams a clip reads (FFmpeg's timestamps, edit lists
// applied), or the container's start when they give none. A clip's picture
// and sound are both read against it, so they keep the file's own sync.
double fileTimeOrigin(AVFormatContext* input);

// How a decoded picture is shown upright: mirrored left to right first
// (when mirror), then turned clockwise by rotation degrees.
struct Orientation {
    int rotation = 0;
    bool mirror = false;
};
// A photo's EXIF orientation, which the JPEG decoder hands with the picture.
Orientation pictureOrientation(const AVFrame* picture);
// A stream's display matrix as a mirroring and a turn.
Orientation streamOrientation(const AVStream* stream);

// True when the stream holds one picture (JPEG, PNG, BMP, a one-frame GIF...).
bool isStillPicture(const AVFormatContext* input, const AVStream* stream);

}  // namespace engine
