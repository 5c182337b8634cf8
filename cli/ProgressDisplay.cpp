/*
 * Shows save progress either as a 40-cell bar redrawn in place after a carriage return, or as one
 * log line for each change; shown_ holds the last percent drawn, with -1 meaning none yet.
 */
#include "ProgressDisplay.h"

#include <algorithm>
#include <string>

namespace cli {

void ProgressDisplay::show(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == shown_) return;
    shown_ = percent;
    if (terminal_) {
        constexpr int kWidth = 40;
        // Integer division, so 57% fills 22 of the 40 cells.
        const int filled = percent * kWidth / 100;
        const std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '-');
        std::fprintf(out_, "\r[%s] %3d%%", bar.c_str(), percent);
    } else {
        std::fprintf(out_, "progress %d%%\n", percent);
    }
    std::fflush(out_);
}

void ProgressDisplay::finish() {
    if (terminal_ && shown_ >= 0) {
        std::fputc('\n', out_);
        std::fflush(out_);
    }
    shown_ = -1;
}

}  // namespace cli
