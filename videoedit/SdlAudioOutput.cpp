/*
 * Wraps one SDL audio device for the preview. open() starts SDL audio once per process, opens the
 * default device paused and builds an AudioClock from the rate and buffer size the device grants.
 * start() unpauses the device. After that, SDL's audio thread calls fill, which pulls frames from
 * the source unless the clock is paused, pads the rest with silence and tells the clock how many
 * real frames went out. whileLocked holds SDL's device lock around GUI-thread changes so they fall
 * between two fill calls.
 */
#include "SdlAudioOutput.h"

#include <cstring>
#include <mutex>

namespace videoedit {
namespace {

// SDL's audio subsystem is started once for the process and left running.
bool startSdlAudio(std::string* error) {
    static std::once_flag once;
    static bool started = false;
    static std::string reason;
    // call_once shares the result and its failure reason with every later call, so a failed start
    // is not retried and each caller gets the same reason.
    std::call_once(once, [] {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl-C stays the program's
        started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (!started) reason = std::string("No sound: ") + SDL_GetError();
    });
    if (!started && error) *error = reason;
    return started;
}

}  // namespace

SdlAudioOutput::SdlAudioOutput(Source source) : source_(std::move(source)) {}

SdlAudioOutput::~SdlAudioOutput() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a running callback
}

bool SdlAudioOutput::open(std::string* error) {
    if (device_ != 0) return true;
    if (!startSdlAudio(error)) return false;
    SDL_AudioSpec wanted{};
    wanted.freq = 48000;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 1024;  // about 21 ms a buffer
    wanted.callback = &SdlAudioOutput::fill;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device_ == 0) {
        if (error) *error = std::string("No sound device: ") + SDL_GetError();
        return false;
    }
    format_.sampleRate = obtained.freq;
    format_.channels = obtained.channels;
    // The clock is built from the obtained rate and buffer size, which can differ from the wanted
    // 48000 Hz because a frequency change is allowed.
    clock_ = std::make_shared<AudioClock>(obtained.freq, obtained.samples);
    return true;
}

void SdlAudioOutput::start() {
    if (device_ == 0 || started_) return;
    SDL_PauseAudioDevice(device_, 0);
    started_ = true;
}

void SdlAudioOutput::whileLocked(const std::function<void()>& action) {
    if (device_ == 0) {
        action();
        return;
    }
    SDL_LockAudioDevice(device_);
    action();
    SDL_UnlockAudioDevice(device_);
}

void SDLCALL SdlAudioOutput::fill(void* self, Uint8* stream, int bytes) {
    auto* output = static_cast<SdlAudioOutput*>(self);
    const size_t frameBytes = sizeof(float) * size_t(output->format_.channels);
    const size_t frames = size_t(bytes) / frameBytes;
    size_t copied = 0;
    // A paused clock means a paused preview: the device plays silence and
    // the composition's sound waits.
    if (!output->clock_->paused()) copied = std::min(frames, output->source_(reinterpret_cast<float*>(stream), frames));
    // Example: 8192 bytes with 2 channels is 1024 frames; if the source gives 600 frames, the last
    // 424 frames (3392 bytes) are zeroed and the clock counts 600.
    std::memset(stream + copied * frameBytes, 0, size_t(bytes) - copied * frameBytes);
    output->clock_->framesPlayed(int64_t(copied));
}

}  // namespace videoedit
