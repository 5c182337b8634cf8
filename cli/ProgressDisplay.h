// Shows a save's progress: a redrawn bar on a terminal, plain
// "progress N%" lines for logs and pipes.
#pragma once

#include <cstdio>

namespace cli {

class ProgressDisplay {
public:
    ProgressDisplay(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

    // percent in 0..100; draws only when the whole percent changed.
    void show(int percent);
    // Ends the bar's line so that later messages start on their own line.
    void finish();

private:
    std::FILE* out_;
    bool terminal_;
    int shown_ = -1;
};

}  // namespace cli
