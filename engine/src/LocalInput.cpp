/*
 * Opens local media files for FFmpeg. openLocalInput checks that the path is a readable regular
 * file and opens it through the file protocol only, with sequence patterns off. It refuses
 * playlist-like formats and reads stream info unless the caller allows stopping at the headers and
 * headersSuffice finds them complete. openDecoder builds a decoder for one stream with size
 * limits. streamRotation turns a display matrix into clockwise quarter turns, and isStillPicture
 * tells single pictures from movies and animations. A given AbortFlag can interrupt blocking
 * reads, and an expired one turns the failure into a timeout message.
 */
#include "LocalInput.h"

#include "engine/EngineError.h"

#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace engine {

// The explicit "file:" prefix names the protocol, so text before a colon in a file name cannot be
// read as one.
std::string localFileUrl(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // When no absolute path can be made, the given path is used as it is.
    if (ec) absolute = path;
    return "file:" + absolute.lexically_normal().string();
}

// The product is taken in long long so two large sides cannot overflow int before the comparison.
bool pictureSizeAllowed(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           static_cast<long long>(width) * height <= kMaxPicturePixels;
}

namespace {

EngineError openFailure(int err, const std::string& what, const AbortFlag* abort) {
    // An expired flag means a timeout interrupted the read, so the library's own error code is not
    // reported.
    if (abort && abort->expired()) return EngineError(what + ": reading it took too long");
    return EngineError(averrorText(err, what));
}

// QuickTime/MP4 and Matroska headers index every stream: codec, picture
// size, sample rate, frame timing and length are known without decoding.
// Reading the first packets of a 1080p stream would double a probe's cost.
bool headersSuffice(const AVFormatContext* input) {
    const std::string format = input->iformat->name;
    // Only QuickTime/MP4 and Matroska demuxer names qualify; every other format goes on to read
    // packets.
    if (format.rfind("mov,", 0) != 0 && format.rfind("matroska", 0) != 0) return false;
    if (input->nb_streams == 0) return false;
    bool hasLength = input->duration != AV_NOPTS_VALUE && input->duration > 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        // One stream with an unknown codec forces the full probe.
        if (par->codec_id == AV_CODEC_ID_NONE) return false;
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) hasLength = true;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (par->width <= 0 || par->height <= 0) return false;
            // An attached cover picture needs a size but no frame rate.
            if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
            if (stream->avg_frame_rate.num <= 0 || stream->avg_frame_rate.den <= 0) return false;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) return false;
        }
    }
    // All streams being complete is not enough: the container or some stream must also give a
    // length.
    return hasLength;
}

}  // namespace

InputContextPtr openLocalInput(const std::string& path, const AbortFlag* abort, StreamInfo depth) {
    struct stat st{};
    // The empty path is refused before stat, and errno from stat or access names the reason.
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        throw EngineError("Cannot open " + path + ": " + std::strerror(errno));
    // Directories, devices and pipes are refused here rather than handed to the demuxer.
    if (!S_ISREG(st.st_mode)) throw EngineError("Cannot open " + path + ": not a regular file");
    if (::access(path.c_str(), R_OK) != 0)
        throw EngineError("Cannot open " + path + ": " + std::strerror(errno));

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw EngineError("Cannot open " + path + ": out of memory");
    // The callback is installed before opening so that the open itself can be interrupted.
    if (abort) raw->interrupt_callback = abort->callback();
    Options options;
    // Only the file protocol is allowed, so nothing inside a file can make the demuxer open
    // another protocol.
    options.set("protocol_whitelist", "file");
    // A file name is a name, never a numbered-sequence pattern.
    options.set("pattern_type", "none");
    const std::string url = localFileUrl(path);
    int err = avformat_open_input(&raw, url.c_str(), nullptr, options.slot());
    // avformat_open_input frees the context when it fails, so raw is wrapped only after success.
    if (err < 0) throw openFailure(err, "Cannot open " + path, abort);
    InputContextPtr input(raw);
    // Playlists and concatenation lists would pull in other files.
    const char* name = input->iformat->name;
    for (const char* refused : {"hls", "concat", "dash", "webm_dash_manifest", "tee"})
        if (std::strcmp(name, refused) == 0)
            throw EngineError("Cannot open " + path + ": playlists are not supported");
    // Skipping avformat_find_stream_info avoids decoding packets when the headers already tell
    // everything.
    if (depth == StreamInfo::HeadersIfEnough && headersSuffice(input.get())) return input;
    err = avformat_find_stream_info(input.get(), nullptr);
    if (err < 0) throw openFailure(err, "Cannot read " + path, abort);
    return input;
}

CodecContextPtr openDecoder(AVFormatContext* input, int index, const std::string& path) {
    AVStream* stream = input->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) throw EngineError("Cannot decode " + path + ": no decoder for its format");
    // The size is checked before a decoder exists. max_pixels also bounds sizes that appear later
    // in the stream.
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !pictureSizeAllowed(stream->codecpar->width, stream->codecpar->height))
        throw EngineError("Cannot decode " + path + ": picture size not supported");
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) throw EngineError("Cannot decode " + path + ": out of memory");
    int err = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (err < 0) throw EngineError(averrorText(err, "Cannot decode " + path));
    // This makes the decoder interpret packet timestamps in the stream's time base.
    decoder->pkt_timebase = stream->time_base;
    decoder->thread_count = 0;  // the codec picks its own threads
    decoder->max_pixels = kMaxPicturePixels;
    err = avcodec_open2(decoder.get(), codec, nullptr);
    if (err < 0) throw EngineError(averrorText(err, "Cannot decode " + path));
    return decoder;
}

}  // namespace engine

extern "C" {
#include <libavutil/display.h>
}
#include <cmath>

namespace engine {

int streamRotation(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // A display matrix is nine int32 values, so shorter side data is ignored.
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterClockwise)) return 0;
    // av_display_rotation_get reports counterclockwise degrees. Negating and rounding to quarter
    // turns gives: -90 becomes 90, 45 becomes lround(-0.5) = -1 and so -90, and -44 becomes 0.
    int clockwise = static_cast<int>(std::lround(-counterClockwise / 90.0)) * 90;
    // The result is brought into 0 to 270: a counterclockwise 270 gives -270, then 90.
    clockwise %= 360;
    if (clockwise < 0) clockwise += 360;
    return clockwise;
}

bool isStillPicture(const AVFormatContext* input, const AVStream* stream) {
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) return true;
    const std::string format = input->iformat->name;
    // The image2 demuxer and the *_pipe demuxers read single images.
    if (format == "image2" || (format.size() > 5 && format.compare(format.size() - 5, 5, "_pipe") == 0))
        return true;
    if (format == "gif" || format == "webp") {
        // An animation has a running time; a single picture has none.
        bool noDuration = input->duration == AV_NOPTS_VALUE || input->duration <= 0;
        // A GIF or WebP file counts as still when it holds one frame, or when it gives no frame
        // count and no duration.
        return stream->nb_frames == 1 || (stream->nb_frames == 0 && noDuration);
    }
    return false;
}

}  // namespace engine
