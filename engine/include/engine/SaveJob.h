// Renders a timeline into a movie file on worker threads.
//
// The movie is written to a temporary file beside the target (beside the
// file a symbolic link ends at) and renamed over it only when complete,
// flushed to disk, with the mode a new file gets or the replaced file's; a
// failed or stopped save removes the temporary file and leaves any earlier
// file at the target untouched. An input that changes while it is read
// fails the save.
#pragma once

#include "engine/Timeline.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct SaveCallbacks {
    // done in 0..total, total is 100; a few times a second, rising. Worker thread.
    std::function<void(double done, double total)> progress;
    // Exactly once per started save, unless stop() ended it first.
    // error is empty on success. Worker thread.
    std::function<void(const std::string& error)> complete;
    // How each video clip's pictures come into the movie, one line per clip
    // in track order: "copied ..." or "re-encoded: why". Before the first
    // progress report; once more, all "re-encoded", when a seam turns out
    // unsound and the movie is rendered whole instead. Worker thread.
    std::function<void(const std::vector<std::string>& lines)> paths;
};

class SaveJob {
public:
    SaveJob();
    ~SaveJob();  // stops a running save
    SaveJob(const SaveJob&) = delete;
    SaveJob& operator=(const SaveJob&) = delete;

    // Checks what can be checked up front (inputs openable, sizes and rate
    // valid, container known, output directory writable). Empty when fine,
    // otherwise the reason.
    static std::string check(const Timeline& timeline, const std::string& outputPath);

    // Stops whatever runs, checks, then starts the save on its own copy of
    // the timeline and returns at once. False (with lastError()) when the
    // check fails; no callback is made then.
    bool start(const Timeline& timeline, const std::string& outputPath, SaveCallbacks callbacks);

    // Ends a running save, removes its temporary file and returns only when
    // its threads have ended; no callback runs after it returns and no
    // completion is delivered for the stopped run. Harmless when idle.
    void stop();

    bool running() const;
    // The reason of the last failed check or save; empty after a success.
    std::string lastError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
