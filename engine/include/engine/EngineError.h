#pragma once

#include <stdexcept>
#include <string>

namespace engine {

// Every failure the engine reports carries a text meant for the user.
class EngineError : public std::runtime_error {
public:
    explicit EngineError(const std::string& message) : std::runtime_error(message) {}
};

// The one place an AVERROR becomes text: "<what>: <ffmpeg's reason>".
std::string averrorText(int averror, const std::string& what);

}  // namespace engine
