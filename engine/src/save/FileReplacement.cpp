#include "save/FileReplacement.h"

#include "engine/EngineError.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's links

std::string folderOf(const std::string& path) {
    const std::string dir = fs::path(path).parent_path().string();
    return dir.empty() ? "." : dir;
}

EngineError writeFailure(const std::string& target, int err) {
    return EngineError(ErrorKind::Io, "Cannot write " + target + ": " + std::strerror(err), target);
}

// The process's umask, read without changing it (umask(2) would change it
// for every thread for a moment).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// A descriptor closed on every path out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

DurableSteps realDurableSteps() {
    return DurableSteps{[](int fd) { return ::fsync(fd); },
                        [](const char* from, const char* to) { return std::rename(from, to); }};
}

std::string resolveWriteTarget(const std::string& target) {
    std::string path = target;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st = {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        const fs::path points = fs::read_symlink(path, ec);
        if (ec) throw EngineError(ErrorKind::Io, "Cannot save " + target + ": " + ec.message(), target);
        path = points.is_absolute() ? points.string() : (fs::path(folderOf(path)) / points).string();
    }
    throw EngineError(ErrorKind::Io, "Cannot save " + target + ": " + std::strerror(ELOOP), target);
}

std::string temporaryNameFor(const std::string& finalName, std::size_t nameMax) {
    const std::string prefix = ".", suffix = ".XXXXXX.part";
    std::string name = finalName;
    const std::size_t room = nameMax > prefix.size() + suffix.size() ? nameMax - prefix.size() - suffix.size() : 1;
    if (name.size() > room) {
        // Not in the middle of a UTF-8 character: the name stays readable.
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return prefix + name + suffix;
}

FileReplacement::FileReplacement(const std::string& target, DurableSteps steps)
    : target_(target), final_(resolveWriteTarget(target)), steps_(std::move(steps)) {
    const std::string dir = folderOf(final_);
    long nameMax = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    std::string pattern =
        (fs::path(dir) / temporaryNameFor(fs::path(final_).filename().string(), static_cast<std::size_t>(nameMax)))
            .string();
    const int fd = ::mkstemps(pattern.data(), 5);
    if (fd < 0) throw writeFailure(target_, errno);
    ::close(fd);
    temporary_ = pattern;
}

FileReplacement::~FileReplacement() {
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void FileReplacement::commit() {
    Descriptor file{::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (file.fd < 0) throw writeFailure(target_, errno);

    // The mode open(2) would give a new file, or the replaced file's mode
    // and, where the user may set it, its group.
    struct stat earlier = {};
    mode_t mode = 0666 & ~currentUmask();
    if (::stat(final_.c_str(), &earlier) == 0) {
        if (::fchown(file.fd, static_cast<uid_t>(-1), earlier.st_gid) != 0 && errno != EPERM)
            throw writeFailure(target_, errno);
        mode = earlier.st_mode & 07777;
    }
    if (::fchmod(file.fd, mode) != 0) throw writeFailure(target_, errno);

    // The data on disk before the name points at it; the name on disk after.
    if (steps_.flush(file.fd) != 0) throw writeFailure(target_, errno);
    if (steps_.rename(temporary_.c_str(), final_.c_str()) != 0) throw writeFailure(target_, errno);
    committed_ = true;
    Descriptor folder{::open(folderOf(final_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // The movie is in place; a folder that cannot be flushed is not a reason to call it lost.
    if (folder.fd >= 0) steps_.flush(folder.fd);
}

}  // namespace engine
