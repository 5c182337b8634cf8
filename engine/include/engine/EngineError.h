#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace engine {

// What went wrong, for the code that decides what to do about a failure;
// the text is for the user and is never inspected.
enum class ErrorKind {
    Processing,    // the program's own work failed: out of memory, an encoder, filter or muxer refused
    Stopped,       // the work was stopped (stop(), a closing program); nobody is told
    InputChanged,  // a file changed while it was being read
    Unsupported,   // a format, codec, picture size or conversion this program does not handle
    Io,            // the system could not open, read or write a file
    InvalidInput,  // a file that is damaged or not media, or a request that cannot be carried out
};

// Every failure the engine reports carries a text meant for the user, its
// kind, and the file whose opening, reading, decoding or writing failed
// (empty when the failure is not about one file).
class EngineError : public std::runtime_error {
public:
    explicit EngineError(const std::string& message) : std::runtime_error(message) {}
    EngineError(ErrorKind kind, const std::string& message, std::string path = {})
        : std::runtime_error(message), kind_(kind), path_(std::move(path)) {}

    ErrorKind kind() const { return kind_; }
    const std::string& path() const { return path_; }

private:
    ErrorKind kind_ = ErrorKind::Processing;
    std::string path_;
};

// The one error a stopped piece of work throws.
EngineError stoppedError();

// A failure on one thread told on another: an EngineError keeps its kind and
// path (a derived error is told as the plain one), any other becomes one.
EngineError carriedError(const std::exception& error);

// The one place an AVERROR becomes text: "<what>: <ffmpeg's reason>".
std::string averrorText(int averror, const std::string& what);

// Opening, reading, decoding or writing `path` failed with an AVERROR; the
// text is averrorText(averror, what), the kind follows from the AVERROR.
EngineError fileError(int averror, const std::string& what, const std::string& path);

}  // namespace engine
