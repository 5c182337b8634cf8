// Where the transition window sits on the composition. Picture and sound
// both cross over inside this one window, so they stay together.
#pragma once

#include "engine/Timeline.h"

#include <cstddef>

namespace engine {

// In seconds on the composition.
struct TransitionWindow {
    bool present = false;
    double cut = 0.0;    // end of the first clip
    double start = 0.0;  // cut + the transition's start
    double end = 0.0;
    // 0 before the window, 1 after it.
    double progress(double t) const;
};
TransitionWindow transitionWindow(const Timeline& timeline, double firstClipLength, size_t clipCount);

}  // namespace engine
