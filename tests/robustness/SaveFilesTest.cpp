// What a save does to the file system around its target: the mode of a new
// or replaced file, writing through symbolic links, names as long as the
// folder allows, the flushes around the rename, and an input that changes
// while it is read. Every case checks the folder afterwards: no temporary
// file, links still links, the earlier file's bytes where the save failed.
#include "HostileMedia.h"

#include "Fixtures.h"
#include "engine/SaveJob.h"
#include "engine/Timeline.h"
#include "save/FileReplacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

mode_t modeOf(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A one-second movie of the good clip.
engine::Timeline shortSave() {
    engine::Timeline t;
    t.output.width = 96;
    t.output.height = 64;
    t.output.frameRate = 25;
    EXPECT_TRUE(t.addVideoClip(hostile::goodMovie(), 0, 1, engine::ResizeMode::Fit)) << t.lastRefusal();
    return t;
}

// Runs a save to its end; the error, or "" on success.
struct Save {
    engine::SaveJob job;
    std::mutex m;
    std::condition_variable ended;
    int completions = 0;
    std::string error;
    std::function<void(double)> onProgress;

    std::string run(const engine::Timeline& t, const std::string& path) {
        engine::SaveCallbacks callbacks;
        callbacks.progress = [this](double done, double) {
            if (onProgress) onProgress(done);
        };
        callbacks.complete = [this](const std::string& e) {
            std::lock_guard<std::mutex> lock(m);
            error = e;
            ++completions;
            ended.notify_all();
        };
        if (!job.start(t, path, callbacks)) return "refused: " + job.lastError();
        std::unique_lock<std::mutex> lock(m);
        ended.wait_for(lock, 60s, [&] { return completions > 0; });
        return completions == 1 ? error : "no completion";
    }
};

// Sets the umask for a scope.
struct Umask {
    mode_t saved;
    explicit Umask(mode_t mask) : saved(::umask(mask)) {}
    ~Umask() { ::umask(saved); }
};

// New files get 0666 minus the umask; a replaced file keeps its mode and
// group; a link is written through, dangling or not, and stays a link; a
// name of 243 to 255 bytes works. The folder holds no temporary file after.
TEST(SaveFiles, ModesLinksAndLongNames) {
    struct Case {
        std::string name;
        mode_t umask;
        mode_t earlierMode;  // 0: no earlier file
        std::string link;    // non-empty: save to this link, pointing at "real/<target>"
        std::string target;  // the file finally written, relative to the folder
        mode_t expectedMode;
    };
    const std::string long243(243 - 4, 'a'), long255(255 - 4, 'b');
    const std::vector<Case> cases = {
        {"new-022", 022, 0, "", "out.avi", 0644},
        {"new-027", 027, 0, "", "out.avi", 0640},
        {"new-002", 002, 0, "", "out.avi", 0664},
        {"replace-0644", 077, 0644, "", "out.avi", 0644},
        {"replace-0664", 022, 0664, "", "out.avi", 0664},
        {"replace-0600", 002, 0600, "", "out.avi", 0600},
        {"link", 022, 0664, "link.avi", "real/out.avi", 0664},
        {"dangling-link", 022, 0, "link.avi", "real/out.avi", 0644},
        {"name-243", 022, 0, "", long243 + ".avi", 0644},
        {"name-255", 022, 0644, "", long255 + ".avi", 0644},
        {"name-255-utf8", 022, 0, "", std::string(249, 'c') + "\xc3\xa4.avi", 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = fixtures::freshFolder("files-" + c.name);
        fs::create_directories(dir + "/real");
        const std::string target = dir + "/" + c.target;
        std::string earlier;
        if (c.earlierMode) {
            fs::copy_file(hostile::goodMovie(), target);
            ASSERT_EQ(::chmod(target.c_str(), c.earlierMode), 0);
            // Root may give the file any group: the replacement keeps it.
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(target.c_str(), 0, 65534), 0);
            }
            earlier = fixtures::readFile(target);
        }
        std::string saveTo = target;
        if (!c.link.empty()) {
            saveTo = dir + "/" + c.link;
            fs::create_symlink(c.target, saveTo);  // relative, as users make them
        }
        {
            Umask mask(c.umask);
            Save save;
            ASSERT_EQ(save.run(shortSave(), saveTo), "");
        }
        EXPECT_EQ(modeOf(target), c.expectedMode);
        EXPECT_EQ(fixtures::probe(target, true)["stream.0.nb_read_frames"], "25");
        if (c.earlierMode && ::geteuid() == 0) {
            struct stat st = {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_gid, 65534u);
        }
        std::vector<std::string> expected = {"real"};
        if (!c.link.empty()) {
            struct stat st = {};
            ASSERT_EQ(::lstat(saveTo.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
            EXPECT_EQ(fs::read_symlink(saveTo).string(), c.target);
            expected.push_back(c.link);
            EXPECT_EQ(fixtures::folderEntries(dir + "/real"), std::vector<std::string>{"out.avi"});
        } else {
            expected.push_back(c.target);
            EXPECT_NE(fixtures::readFile(target), earlier);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(fixtures::folderEntries(dir), expected);
    }
}

// The temporary name always fits the folder's limit, stays hidden, and is
// cut on a character boundary.
TEST(SaveFiles, TemporaryNameFitsAnyName) {
    for (size_t length : {1, 200, 242, 243, 250, 255}) {
        SCOPED_TRACE(length);
        const std::string name = engine::temporaryNameFor(std::string(length, 'x'), 255);
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ(name.front(), '.');
        EXPECT_EQ(name.substr(name.size() - 12), ".XXXXXX.part");
    }
    const std::string day = "\xe6\x97\xa5", book = "\xe6\x9c\xac";  // three bytes each
    for (size_t xs : {238, 239, 240}) {
        SCOPED_TRACE(xs);
        const std::string name = engine::temporaryNameFor(std::string(xs, 'x') + day + book, 255);
        const std::string kept = xs + 3 <= 242 ? std::string(xs, 'x') + day : std::string(xs, 'x');
        EXPECT_EQ(name, "." + kept + ".XXXXXX.part");
    }
}

// The data reaches the disk before the rename makes it the target, and the
// folder (the new name) after: a power cut at any point leaves the earlier
// file or the whole new one.
TEST(SaveFiles, FlushesTheFileBeforeTheRenameAndTheFolderAfter) {
    const std::string dir = fixtures::freshFolder("files-durable");
    const std::string target = dir + "/movie.mov";
    fs::copy_file(hostile::goodMovie(), target);
    std::vector<std::string> steps;
    struct stat temporaryFile {
    }, folder{};
    engine::DurableSteps recorded = engine::realDurableSteps();
    const engine::DurableSteps real = recorded;
    recorded.flush = [&](int fd) {
        struct stat st = {};
        ::fstat(fd, &st);
        if (st.st_ino == temporaryFile.st_ino && st.st_dev == temporaryFile.st_dev) steps.push_back("flush file");
        else if (st.st_ino == folder.st_ino && st.st_dev == folder.st_dev) steps.push_back("flush folder");
        else steps.push_back("flush something else");
        return real.flush(fd);
    };
    recorded.rename = [&](const char* from, const char* to) {
        steps.push_back(std::string("rename to ") + fs::path(to).filename().string());
        return real.rename(from, to);
    };
    {
        engine::FileReplacement file(target, recorded);
        ASSERT_EQ(::stat(file.temporaryPath().c_str(), &temporaryFile), 0);
        ASSERT_EQ(::stat(dir.c_str(), &folder), 0);
        std::ofstream(file.temporaryPath()) << "the new movie";
        file.commit();
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"flush file", "rename to movie.mov", "flush folder"}));
    EXPECT_EQ(fixtures::readFile(target), "the new movie");
    EXPECT_EQ(fixtures::folderEntries(dir), std::vector<std::string>{"movie.mov"});

    // A flush that fails stops before the rename: the earlier file stays.
    const std::string before = fixtures::readFile(target);
    engine::DurableSteps failing = engine::realDurableSteps();
    failing.flush = [](int) {
        errno = EIO;
        return -1;
    };
    {
        engine::FileReplacement file(target, failing);
        std::ofstream(file.temporaryPath()) << "never in place";
        EXPECT_THROW(file.commit(), std::exception);
    }
    EXPECT_EQ(fixtures::readFile(target), before);
    EXPECT_EQ(fixtures::folderEntries(dir), std::vector<std::string>{"movie.mov"});
}

// Times are finite and at most 24 hours, so no frame or sample count can
// overflow and no save runs for days; a transition window that misses a
// 4 s + 3 s movie is refused with the reason, whichever was added first.
TEST(SaveLimits, TimesPastTheLimitAndWindowsOutsideTheMovieAreRefused) {
    const std::string clip = hostile::goodMovie();
    engine::Timeline t;
    struct Times {
        double start, end;
        std::string says;
    };
    const std::vector<Times> refused = {
        {0, 1e300, "The end time 1e+300 is too late: times can be at most 86400 seconds (24 hours)"},
        {1e300, 2e300, "The end time 2e+300 is too late"},
        {0, 86400.5, "The end time 86400.5 is too late"},
        {0, std::numeric_limits<double>::infinity(), "The times must be numbers"},
    };
    for (const Times& c : refused) {
        SCOPED_TRACE(c.says);
        EXPECT_FALSE(t.addVideoClip(clip, c.start, c.end, engine::ResizeMode::Fit));
        EXPECT_NE(t.lastRefusal().find(c.says), std::string::npos) << t.lastRefusal();
        EXPECT_FALSE(t.addAudioClip(clip, c.start, c.end));
        EXPECT_NE(t.lastRefusal().find(c.says), std::string::npos) << t.lastRefusal();
    }
    EXPECT_TRUE(t.videoClips().empty());
    EXPECT_TRUE(t.audioClips().empty());

    ASSERT_TRUE(t.addVideoClip(clip, 0, 4, engine::ResizeMode::Fit));
    ASSERT_TRUE(t.addVideoClip(clip, 0, 3, engine::ResizeMode::Fit));
    t.output.width = 96;
    t.output.height = 64;
    t.output.frameRate = 25;
    for (const auto& [start, end] : std::vector<std::pair<double, double>>{{-100, -99}, {100, 101}, {-5, -4}, {3, 4}}) {
        SCOPED_TRACE(start);
        EXPECT_FALSE(t.addTransition(0, start, end));
        EXPECT_NE(t.lastRefusal().find("lies outside the movie, which runs from -4 to 3 seconds around it"),
                  std::string::npos)
            << t.lastRefusal();
        EXPECT_FALSE(t.transition());
    }
    EXPECT_FALSE(t.addTransition(0, -1e300, 0));
    for (const auto& [start, end] : std::vector<std::pair<double, double>>{{-4.5, -3.9}, {2.9, 3.5}, {0, 3}})
        EXPECT_TRUE(t.addTransition(0, start, end)) << start << " " << t.lastRefusal();

    // Added before the clips, the window is judged when the save checks.
    engine::Timeline early;
    early.output = t.output;
    ASSERT_TRUE(early.addTransition(0, 100, 101));
    ASSERT_TRUE(early.addVideoClip(clip, 0, 4, engine::ResizeMode::Fit));
    ASSERT_TRUE(early.addVideoClip(clip, 0, 3, engine::ResizeMode::Fit));
    const std::string dir = fixtures::freshFolder("files-limits");
    EXPECT_NE(engine::SaveJob::check(early, dir + "/a.avi").find("lies outside the movie"), std::string::npos);

    // Two clips of 50000 s each: each is allowed, the movie is not.
    engine::Timeline longest;
    longest.output = t.output;
    ASSERT_TRUE(longest.addVideoClip(clip, 0, 50000, engine::ResizeMode::Fit));
    ASSERT_TRUE(longest.addVideoClip(clip, 0, 50000, engine::ResizeMode::Fit));
    Save save;
    EXPECT_EQ(save.run(longest, dir + "/b.avi"),
              "refused: The movie would be 100000 seconds long; it can be at most 86400 seconds (24 hours): "
              "shorten the clips");
    EXPECT_TRUE(fixtures::folderEntries(dir).empty());
}

}  // namespace
