#include "input/Decoding.h"

#include "input/LocalInput.h"

#include "engine/EngineError.h"

namespace engine {

bool pictureSizeAllowed(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           static_cast<long long>(width) * height <= kMaxPicturePixels;
}

namespace {

// Up to 1080p one thread decodes H.264 several times faster than real time
// (720p: over 300 pictures a second for the preview, faster than the
// encoder takes them in a save), so more threads would only add contexts and
// pictures of their own (about 18 MB of a 720p save's peak) and compete with
// the encoder for the cores. One thread is about real time for 4K, so larger
// pictures get two. Sound decoders gain nothing from threads.
constexpr long long kOneThreadPicturePixels = 1920LL * 1088LL;

int decoderThreads(const AVCodecParameters& stream, DecodeFor use) {
    if (stream.codec_type != AVMEDIA_TYPE_VIDEO) return 1;
    // A preview has no encoder to share the cores with, and a seek waits on
    // the decoder alone: two threads show its picture sooner.
    if (use == DecodeFor::Preview) return 2;
    return static_cast<long long>(stream.width) * stream.height <= kOneThreadPicturePixels ? 1 : 2;
}

}  // namespace

CodecContextPtr openDecoder(AVFormatContext* input, int index, const std::string& path, DecodeFor use) {
    AVStream* stream = input->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw EngineError(ErrorKind::Unsupported, "Cannot decode " + path + ": no decoder for its format", path);
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !pictureSizeAllowed(stream->codecpar->width, stream->codecpar->height))
        throw EngineError(ErrorKind::Unsupported, "Cannot decode " + path + ": picture size not supported", path);
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) throw EngineError(ErrorKind::Processing, "Cannot decode " + path + ": out of memory", path);
    int err = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (err < 0) throw fileError(err, "Cannot decode " + path, path);
    decoder->pkt_timebase = stream->time_base;
    decoder->thread_count = decoderThreads(*stream->codecpar, use);
    decoder->max_pixels = kMaxPicturePixels;
    err = avcodec_open2(decoder.get(), codec, nullptr);
    if (err < 0) throw fileError(err, "Cannot decode " + path, path);
    return decoder;
}

void feedDecoder(AVFormatContext* input, AVCodecContext* decoder, AVPacket* packet, int index, bool& inputDone,
                 const AbortFlag* abort, const std::string& path, const char* decodeFailure) {
    if (inputDone) {
        avcodec_send_packet(decoder, nullptr);
        return;
    }
    int err = av_read_frame(input, packet);
    // A failed read looks like the end of the file to the demuxer.
    if (err < 0 && !(abort && abort->raised()))
        if (std::optional<EngineError> failure = localReadFailure(input->pb, path)) throw *failure;
    if (err == AVERROR_EOF || (err < 0 && !(abort && abort->raised()) && avio_feof(input->pb))) {
        inputDone = true;
        avcodec_send_packet(decoder, nullptr);
        return;
    }
    if (err < 0) {
        if (abort && abort->raised()) throw stoppedError();
        throw fileError(err, "Cannot read " + path, path);
    }
    if (packet->stream_index == index) {
        err = avcodec_send_packet(decoder, packet);
        if (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_INVALIDDATA) {
            av_packet_unref(packet);
            throw fileError(err, decodeFailure + path, path);
        }
    }
    av_packet_unref(packet);
}

}  // namespace engine
