// The files a save reads, noted when it starts, so a failure caused by one
// of them changing underneath the save is told as that change.
#pragma once

#include "engine/EngineError.h"
#include "engine/Timeline.h"

#include <sys/types.h>
#include <time.h>
#include <string>
#include <vector>

namespace engine {

// The size and modification time of every file a composition reads, taken
// when a save starts. A save's threads read the same file in several places
// and the first to trip over a change may only see its effect ("Invalid
// data" from an open after the file was zeroed): the save asks this watch
// afterwards, so the user hears the cause, whichever thread failed first.
class InputWatch {
public:
    explicit InputWatch(const Timeline& timeline);

    // For a failure to open, read or decode one of the watched files (its
    // path() is that file): the text of the same failure told as the file
    // having changed, when it did since the save began. Any other error's
    // text comes back as it was.
    std::string explain(const EngineError& error) const;

private:
    struct Watched {
        std::string path;
        off_t size = 0;
        timespec modified{};
    };
    std::vector<Watched> files_;
};

}  // namespace engine
