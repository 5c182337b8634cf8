/*
 * Notes the size and modification time of each regular file the timeline's video and audio clips
 * read, one entry per path. When a save fails on one of them, explain() compares the file as it is
 * now with that note and rewords the failure as the file having changed.
 */
#include "save/InputWatch.h"

#include "input/LocalInput.h"

#include <algorithm>

#include <sys/stat.h>

namespace engine {

InputWatch::InputWatch(const Timeline& timeline) {
    auto watch = [this](const std::string& path) {
        if (path.empty()) return;
        if (std::any_of(files_.begin(), files_.end(), [&](const Watched& w) { return w.path == path; })) return;
        struct stat st = {};
        // Paths that are missing or not regular files are never watched, so their errors pass
        // through unchanged.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        files_.push_back({path, st.st_size, st.st_mtim});
    };
    for (const VideoClip& clip : timeline.videoClips()) watch(clip.path);
    for (const AudioClip& clip : timeline.audioClips()) watch(clip.path);
}

std::string InputWatch::explain(const EngineError& error) const {
    for (const Watched& w : files_) {
        // A stop keeps its own text even when its path matches a watched file.
        if (error.kind() == ErrorKind::Stopped || error.path() != w.path) continue;
        struct stat st = {};
        // A file that is gone keeps the error that says so.
        if (::stat(w.path.c_str(), &st) != 0) return error.what();
        const bool shorter = st.st_size < w.size;
        // A file that only grew is still being written, as a reader allows.
        const bool rewritten = st.st_size == w.size &&
                               (st.st_mtim.tv_sec != w.modified.tv_sec || st.st_mtim.tv_nsec != w.modified.tv_nsec);
        if (!shorter && !rewritten) return error.what();
        return "Cannot read " + w.path + ": " + changedWhileReadReason(shorter);
    }
    return error.what();
}

}  // namespace engine
