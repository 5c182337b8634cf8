/*
 * Places the transition on the composition and gives how far the crossover has gone at a time.
 */
#include "timeline/TransitionWindow.h"

namespace engine {

double TransitionWindow::progress(double t) const {
    if (t < start) return 0.0;
    // A window of zero or negative length counts as finished, which also avoids dividing by zero.
    if (t >= end || end <= start) return 1.0;
    return (t - start) / (end - start);
}

TransitionWindow transitionWindow(const Timeline& timeline, double firstClipLength, size_t clipCount) {
    TransitionWindow w;
    w.cut = firstClipLength;
    // With no transition the window collapses onto the cut, and present stays false.
    w.start = w.end = w.cut;
    if (timeline.transition() && clipCount >= 2) {
        w.present = true;
        w.start = w.cut + timeline.transition()->start;
        w.end = w.cut + timeline.transition()->end;
    }
    return w;
}

}  // namespace engine
