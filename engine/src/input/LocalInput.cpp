#include "input/LocalInput.h"

#include "engine/EngineError.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

std::string localFileUrl(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    return "file:" + absolute.lexically_normal().string();
}

namespace {

// A local file read through a descriptor we opened and checked ourselves, so
// what FFmpeg reads is exactly the regular file we looked at: nothing can be
// swapped in between the check and the open, and no URL or protocol parsing
// ever sees the user's path.
class LocalFile : public InputSource {
public:
    static constexpr int kBufferSize = 64 * 1024;

    // Throws EngineError naming the file.
    LocalFile(const std::string& path, const AbortFlag* abort) : abort_(abort) {
        // O_NONBLOCK: opening a named pipe must not wait for a writer.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) throw EngineError(ErrorKind::Io, "Cannot open " + path + ": " + std::strerror(errno), path);
        struct stat st = {};
        if (::fstat(fd_, &st) != 0) throw failure(path);
        if (!S_ISREG(st.st_mode)) {
            ::close(fd_);
            throw EngineError(ErrorKind::InvalidInput, "Cannot open " + path + ": not a regular file", path);
        }
        sizeAtOpen_ = st.st_size;
        modifiedAtOpen_ = st.st_mtim;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        AvMemoryPtr<unsigned char> buffer(static_cast<unsigned char*>(av_malloc(kBufferSize)));
        if (buffer)
            io_ = avio_alloc_context(buffer.get(), kBufferSize, 0, this, &LocalFile::read, nullptr, &LocalFile::seek);
        if (!io_) {
            ::close(fd_);
            throw EngineError(ErrorKind::Processing, "Cannot open " + path + ": out of memory", path);
        }
        (void)buffer.release();  // io_ owns it now
    }
    ~LocalFile() override {
        if (io_) av_freep(&io_->buffer);
        avio_context_free(&io_);
        ::close(fd_);
    }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    AVIOContext* io() const { return io_; }

    // The file behind io when it is one of ours, else null.
    static const LocalFile* behind(const AVIOContext* io) {
        return io && io->read_packet == &LocalFile::read ? static_cast<const LocalFile*>(io->opaque) : nullptr;
    }
    // Why reading stopped short, or empty.
    const std::string& readFailure() const { return readFailure_; }
    ErrorKind readFailureKind() const { return readFailureKind_; }

private:
    EngineError failure(const std::string& path) {
        EngineError error(ErrorKind::Io, "Cannot open " + path + ": " + std::strerror(errno), path);
        ::close(fd_);
        return error;
    }

    // Bytes read, AVERROR_EOF at the end, or an error.
    static int read(void* opaque, uint8_t* buffer, int size) {
        auto* self = static_cast<LocalFile*>(opaque);
        if (self->abort_ && self->abort_->raised()) return AVERROR_EXIT;
        if (!self->readFailure_.empty() || self->changedSinceOpen()) return AVERROR(EIO);
        ssize_t got;
        do got = ::read(self->fd_, buffer, static_cast<size_t>(size));
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            const int err = errno;
            self->readFailure_ = std::strerror(err);
            return AVERROR(err);
        }
        return got == 0 ? AVERROR_EOF : static_cast<int>(got);
    }

    // A file cut shorter or overwritten in place since it was opened would
    // play its stale or missing part as a frozen picture: that is an error,
    // not an end. A file that only grows (still being written) reads on; one
    // cut short before it was opened plays what it has.
    bool changedSinceOpen() {
        struct stat st = {};
        if (::fstat(fd_, &st) != 0) return false;
        const bool shorter = st.st_size < sizeAtOpen_;
        const bool rewritten = st.st_size == sizeAtOpen_ && (st.st_mtim.tv_sec != modifiedAtOpen_.tv_sec ||
                                                             st.st_mtim.tv_nsec != modifiedAtOpen_.tv_nsec);
        if (!shorter && !rewritten) return false;
        readFailure_ = changedWhileReadReason(shorter);
        readFailureKind_ = ErrorKind::InputChanged;
        return true;
    }

    // The new offset, the file's size for AVSEEK_SIZE, or an error.
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<LocalFile*>(opaque);
        if (whence == AVSEEK_SIZE) {
            struct stat st = {};
            return ::fstat(self->fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
        }
        off_t at = ::lseek(self->fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
    }

    int fd_ = -1;
    AVIOContext* io_ = nullptr;
    const AbortFlag* abort_;
    off_t sizeAtOpen_ = 0;
    timespec modifiedAtOpen_{};
    std::string readFailure_;  // set once a read fails; every later read fails too
    ErrorKind readFailureKind_ = ErrorKind::Io;
};

// A read of path that failed, with the reason the file gave.
EngineError readFailure(const std::string& path, const LocalFile& file) {
    return EngineError(file.readFailureKind(), "Cannot read " + path + ": " + file.readFailure(), path);
}

EngineError openFailure(int err, const std::string& what, const std::string& path, const AbortFlag* abort) {
    if (abort && abort->expired()) return EngineError(ErrorKind::Io, what + ": reading it took too long", path);
    // Some demuxers answer a header they will not take (a picture size far
    // too large) with EBUSY, whose text would send the user looking for
    // another program holding the file.
    if (err == AVERROR(EBUSY))
        return EngineError(ErrorKind::InvalidInput,
                           what +
                               ": its header is not usable (a picture size too large, or damage); "
                               "convert or repair the file first",
                           path);
    return fileError(err, what, path);
}

// QuickTime/MP4 and Matroska headers index every stream: codec, picture
// size, sample rate, frame timing and length are known without decoding.
// Reading the first packets of a 1080p stream would double a probe's cost.
bool headersSuffice(const AVFormatContext* input) {
    const std::string format = input->iformat->name;
    if (format.rfind("mov,", 0) != 0 && format.rfind("matroska", 0) != 0) return false;
    if (input->nb_streams == 0) return false;
    bool hasLength = input->duration != AV_NOPTS_VALUE && input->duration > 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        if (par->codec_id == AV_CODEC_ID_NONE) return false;
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) hasLength = true;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (par->width <= 0 || par->height <= 0) return false;
            if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
            if (stream->avg_frame_rate.num <= 0 || stream->avg_frame_rate.den <= 0) return false;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) return false;
        }
    }
    return hasLength;
}

}  // namespace

std::string changedWhileReadReason(bool shorter) {
    return std::string("it changed while it was being read (") +
           (shorter ? "it is shorter now" : "it was overwritten") + "); save again once nothing writes to it";
}

InputContextPtr openLocalInput(const std::string& path, const AbortFlag* abort, StreamInfo depth) {
    if (path.empty()) throw EngineError(ErrorKind::Io, "Cannot open " + path + ": " + std::strerror(ENOENT), path);
    auto file = std::make_unique<LocalFile>(path, abort);

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw EngineError(ErrorKind::Processing, "Cannot open " + path + ": out of memory", path);
    if (abort) raw->interrupt_callback = abort->callback();
    raw->pb = file->io();
    Options options;
    // Nothing the file names (a reference, a playlist entry) opens anything but a local file.
    options.set("protocol_whitelist", "file");
    // A file name is a name, never a numbered-sequence pattern.
    options.set("pattern_type", "none");
    // The name only helps to guess the format from its extension.
    const std::string url = localFileUrl(path);
    int err = avformat_open_input(&raw, url.c_str(), nullptr, options.slot());
    if (err < 0) {
        // raw is freed, file still ours. A read that failed is the reason,
        // not whatever the demuxer made of the missing bytes.
        if (!file->readFailure().empty()) throw readFailure(path, *file);
        throw openFailure(err, "Cannot open " + path, path, abort);
    }
    (void)file.release();  // the input's deleter frees it now
    InputContextPtr input(raw);
    // Playlists and concatenation lists would pull in other files.
    const char* name = input->iformat->name;
    for (const char* refused : {"hls", "concat", "dash", "webm_dash_manifest", "tee"})
        if (std::strcmp(name, refused) == 0)
            throw EngineError(ErrorKind::Unsupported, "Cannot open " + path + ": playlists are not supported", path);
    if (depth == StreamInfo::HeadersOnly) return input;
    if (depth == StreamInfo::HeadersIfEnough && headersSuffice(input.get())) return input;
    err = avformat_find_stream_info(input.get(), nullptr);
    if (err < 0) throw openFailure(err, "Cannot read " + path, path, abort);
    return input;
}

std::optional<EngineError> localReadFailure(const AVIOContext* io, const std::string& path) {
    const LocalFile* file = LocalFile::behind(io);
    if (!file || file->readFailure().empty()) return std::nullopt;
    return readFailure(path, *file);
}

}  // namespace engine
