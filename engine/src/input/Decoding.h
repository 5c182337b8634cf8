// Opening a stream's decoder and feeding it packets read from its file.
#pragma once

#include "common/AbortFlag.h"
#include "common/FfmpegRaii.h"

#include <string>

namespace engine {

// Largest picture the engine decodes; larger ones are refused before decoding.
constexpr int kMaxPictureSide = 16384;
constexpr long long kMaxPicturePixels = 8192LL * 8192LL;

bool pictureSizeAllowed(int width, int height);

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
void feedDecoder(AVFormatContext* input, AVCodecContext* decoder, AVPacket* packet, int index, bool& inputDone,
                 const AbortFlag* abort, const std::string& path, const char* decodeFailure);

}  // namespace engine
