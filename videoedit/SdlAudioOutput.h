// The preview's sound device: an SDL2 audio device whose callback pulls
// interleaved float sound from a source (the preview job) and reports every
// buffer to an AudioClock, which is then the preview's master clock.
//
// Threads: open, start, whileLocked and the destructor run on the GUI
// thread; the source is called on SDL's audio thread, never while
// whileLocked runs and never after the destructor returned.
#pragma once

#include "AudioClock.h"
#include "engine/PreviewJob.h"

#include <SDL.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace videoedit {

class SdlAudioOutput {
public:
    // Copies up to `frames` frames into out and returns how many it copied.
    using Source = std::function<size_t(float* out, size_t frames)>;

    explicit SdlAudioOutput(Source source);
    ~SdlAudioOutput();  // closes the device
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    // Opens the default output device, stopped, for 48 kHz stereo float (or
    // the rate and channels the device offers instead). False with the
    // reason in *error when SDL's audio cannot start or no device opens.
    bool open(std::string* error = nullptr);
    void start();  // the device begins to pull; again is harmless
    bool started() const { return started_; }

    // Valid after a successful open.
    const std::shared_ptr<AudioClock>& clock() const { return clock_; }
    engine::PreviewAudioFormat format() const { return format_; }

    // Runs action while the device takes no buffer, so that a pause or
    // resume of the clock and the source falls between two buffers.
    void whileLocked(const std::function<void()>& action);

private:
    static void SDLCALL fill(void* self, Uint8* stream, int bytes);

    Source source_;
    SDL_AudioDeviceID device_ = 0;
    bool started_ = false;
    engine::PreviewAudioFormat format_;
    std::shared_ptr<AudioClock> clock_;
};

}  // namespace videoedit
