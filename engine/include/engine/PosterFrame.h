// One picture of a timeline, rendered on a thread of its own: what the
// preview window shows while nothing plays (a poster).
#pragma once

#include "engine/Picture.h"
#include "engine/Timeline.h"

#include <functional>
#include <memory>
#include <string>

namespace engine {

class PosterFrame {
public:
    // The picture, or null with the reason why the composition cannot show one.
    using Done = std::function<void(std::shared_ptr<const Picture> picture, const std::string& error)>;

    PosterFrame();
    ~PosterFrame();  // stops
    PosterFrame(const PosterFrame&) = delete;
    PosterFrame& operator=(const PosterFrame&) = delete;

    // Stops an earlier render and starts one of the picture due at `seconds`
    // (clamped to the composition) on a copy of the timeline. done is called
    // once, from the render's thread, unless stop() came first.
    void start(const Timeline& timeline, double seconds, Done done);
    // Returns when the render's thread has ended; no call of done after.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
