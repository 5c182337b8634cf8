// Plays a timeline: renders pictures and sound at the output rate, paced by
// a clock that the caller provides.
#pragma once

#include "engine/Picture.h"
#include "engine/Timeline.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// Time of the composition that is being heard (or would be, when silent).
// now() starts at 0 when the job starts and stands still while paused.
class PreviewClock {
public:
    virtual ~PreviewClock() = default;
    virtual double now() = 0;
    virtual void setPaused(bool paused) = 0;
    // True for a clock that counts the sound pulled through pullAudio() (a
    // sound device's): after a seek the job then restarts the composition's
    // time when the new sound is heard, not when the new picture shows.
    virtual bool countsPulledSound() const { return false; }
};

// A steady_clock based clock for previews without a sound device.
std::unique_ptr<PreviewClock> makeMonotonicClock();

// Sound format handed to the device: interleaved 32-bit float.
struct PreviewAudioFormat {
    int sampleRate = 48000;
    int channels = 2;
};

struct PreviewCallbacks {
    // A picture that is due now. The job drops pictures that are late and
    // does not hand over a new one until the previous callback returned.
    // Job thread.
    std::function<void(std::shared_ptr<const Picture>)> picture;
    // About ten times a second while playing. Job thread.
    std::function<void(double seconds)> position;
    // Once at the natural end (error empty) or when the composition cannot
    // play (error says why). Never after stop() returned. Job thread.
    std::function<void(const std::string& error)> complete;
};

class PreviewJob {
public:
    PreviewJob();
    ~PreviewJob();  // stops a running preview
    PreviewJob(const PreviewJob&) = delete;
    PreviewJob& operator=(const PreviewJob&) = delete;

    // Stops whatever runs and starts playing a copy of the timeline at
    // timeline.output.frameRate. clock paces the pictures; a clock driven by
    // a sound device pulls the sound through pullAudio(). False (with
    // lastError()) when the composition cannot start; complete is then still
    // called once, from the job thread.
    bool start(const Timeline& timeline, std::shared_ptr<PreviewClock> clock, PreviewCallbacks callbacks,
               PreviewAudioFormat audio = {});

    void pause();  // holds pictures and sound; the clock stands still
    void resume();
    // Moves the run to `seconds` on the composition (0 to its length): the
    // next picture shown is the one due then, shown at once even while
    // paused (the run stays paused), and the sound goes on from the same
    // time. False, with the reason in *refusal, when nothing plays or the
    // time is outside the composition.
    bool seek(double seconds, std::string* refusal = nullptr);
    // Ends the run; returns when its threads have ended. No callback after.
    void stop();

    // Called by the sound device from its own thread: copies up to `frames`
    // frames of interleaved float sound into out and returns how many it
    // copied; fills silence and returns frames when paused or when the job
    // has ended. Never blocks for long.
    size_t pullAudio(float* out, size_t frames);

    bool running() const;
    bool paused() const;
    std::string lastError() const;

    // Renders every picture of the timeline as fast as possible without
    // display or pacing; returns the number of pictures. For the benchmark.
    static long renderUnpaced(const Timeline& timeline);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
