// Replacing a file the way careful Unix programs do: the new content goes to
// a hidden temporary file beside the file finally written (through symbolic
// links), which takes the mode a new file would get or the replaced file's,
// is flushed to disk, renamed over the target, and the folder flushed after.
// Until then the earlier file stays as it was; if the replacement is given
// up, the temporary file goes.
#pragma once

#include <functional>
#include <string>

namespace engine {

// The calls that make the replacement durable, in the order they run: a
// seam for tests that check the flushes come before and after the rename.
struct DurableSteps {
    std::function<int(int fd)> flush;  // fsync of the temporary file, then of the folder
    std::function<int(const char* from, const char* to)> rename;
};

// The real calls: fsync(2) and rename(2).
DurableSteps realDurableSteps();

// The file that writing to `target` finally changes: the target itself, or
// the end of its chain of symbolic links (which need not exist yet).
// Throws EngineError naming target when the chain loops or cannot be read.
std::string resolveWriteTarget(const std::string& target);

class FileReplacement {
public:
    // Creates the empty temporary file beside the resolved target. Throws
    // EngineError naming target.
    explicit FileReplacement(const std::string& target, DurableSteps steps = realDurableSteps());
    ~FileReplacement();  // removes the temporary file unless commit() succeeded
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    const std::string& temporaryPath() const { return temporary_; }

    // Puts the finished temporary file in place of the target. Throws
    // EngineError naming target; the earlier file is untouched then.
    void commit();

private:
    std::string target_;  // as the user named it, for messages
    std::string final_;   // where the links end
    std::string temporary_;
    DurableSteps steps_;
    bool committed_ = false;
};

// The mkstemps(3) pattern of the temporary name beside a file named
// finalName: hidden, ending in ".part", and never longer than nameMax bytes
// (a long name is shortened, not refused).
std::string temporaryNameFor(const std::string& finalName, std::size_t nameMax);

}  // namespace engine
