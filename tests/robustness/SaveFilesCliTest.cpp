// splicora-join and the file system around its output: modes, links, long
// names, the flushes around the rename (traced with strace), stderr left
// open, times past the limits and the messages of refusals. After every run
// the folder is checked: no temporary file, links still links, the earlier
// file's bytes where nothing was written.
#include "HostileMedia.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs the joiner through the shell; `prefix` is put before it (a umask, strace).
Outcome join(const std::vector<std::string>& args, const std::string& prefix = "") {
    std::string command = prefix + " " + fixtures::shellQuote(SPLICORA_JOIN_PROGRAM);
    for (const auto& a : args) command += " " + fixtures::shellQuote(a);
    const std::string errPath = fixtures::tempDir() + "/cli-files.err";
    Outcome o;
    o.status = fixtures::run("{ " + command + " ; } 2>" + fixtures::shellQuote(errPath) + " </dev/null", &o.out);
    o.err = fixtures::readFile(errPath);
    return o;
}

std::vector<std::string> shortMerge(const std::string& out) {
    return {"--video1", hostile::goodMovie(), "--to1", "0.4", "--size", "96x64", "--fps", "25", "-o", out};
}

mode_t modeOf(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The same cases as the engine's, through the program: the umask of the
// shell that runs it, an earlier file's mode, links (also dangling), and a
// name of 255 bytes.
TEST(SaveFilesCli, ModesLinksAndLongNames) {
    struct Case {
        std::string name, umask;
        mode_t earlierMode;  // 0: no earlier file
        bool link;           // save to "link.mov" -> "real/<target>"
        std::string target;
        mode_t expectedMode;
    };
    const std::vector<Case> cases = {
        {"new-022", "022", 0, false, "out.mov", 0644},
        {"new-077", "077", 0, false, "out.mov", 0600},
        {"replace-0664", "077", 0664, false, "out.mov", 0664},
        {"link", "022", 0640, true, "out.mov", 0640},
        {"dangling-link", "002", 0, true, "out.mov", 0664},
        {"name-255", "022", 0, false, std::string(251, 'n') + ".mov", 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = fixtures::freshFolder("cli-files-" + c.name);
        const std::string target = c.link ? dir + "/real/" + c.target : dir + "/" + c.target;
        if (c.link) {
            fs::create_directories(dir + "/real");
            fs::create_symlink("real/" + c.target, dir + "/link.mov");
        }
        if (c.earlierMode) {
            std::ofstream(target) << "earlier";
            ASSERT_EQ(::chmod(target.c_str(), c.earlierMode), 0);
        }
        const Outcome o = join(shortMerge(c.link ? dir + "/link.mov" : target), "umask " + c.umask + " &&");
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(modeOf(target), c.expectedMode);
        EXPECT_EQ(fixtures::probe(target, true)["stream.0.nb_read_frames"], "10");
        if (c.link) {
            struct stat st = {};
            ASSERT_EQ(::lstat((dir + "/link.mov").c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            EXPECT_EQ(fs::read_symlink(dir + "/link.mov").string(), "real/" + c.target);
            EXPECT_EQ(fixtures::folderEntries(dir), (std::vector<std::string>{"link.mov", "real"}));
            EXPECT_EQ(fixtures::folderEntries(dir + "/real"), std::vector<std::string>{c.target});
        } else {
            EXPECT_EQ(fixtures::folderEntries(dir), std::vector<std::string>{c.target});
        }
    }
}

// Traced system calls: the temporary file is flushed, then renamed over the
// target, then the folder is flushed.
TEST(SaveFilesCli, FlushesTheFileBeforeTheRenameAndTheFolderAfter) {
    if (fixtures::run("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
    const std::string dir = fixtures::freshFolder("cli-files-strace");
    const std::string out = dir + "/movie.mov", trace = dir + "/../strace.log";
    std::ofstream(out) << "earlier";
    // LeakSanitizer cannot run under ptrace; the sanitizer build's other checks still do.
    const Outcome o =
        join(shortMerge(out), "ASAN_OPTIONS=detect_leaks=0 strace -f -y -qq -o " + fixtures::shellQuote(trace) +
                                  " -e trace=fsync,fdatasync,rename,renameat,renameat2");
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> steps;
    std::ifstream log(trace);
    std::string line;
    const std::regex temporary(R"(\.movie\.mov\.[A-Za-z0-9]{6}\.part)");
    while (std::getline(log, line)) {
        if (line.find(" = 0") == std::string::npos) continue;
        if (line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos) {
            if (std::regex_search(line, temporary)) steps.push_back("flush file");
            else if (line.find("<" + dir + ">") != std::string::npos) steps.push_back("flush folder");
        } else if (line.find("rename") != std::string::npos && std::regex_search(line, temporary)) {
            steps.push_back("rename");
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"flush file", "rename", "flush folder"})) << fixtures::readFile(trace);
    EXPECT_EQ(fixtures::folderEntries(dir), std::vector<std::string>{"movie.mov"});
}

// Times past 24 hours, and transition windows that miss a 4 s + 3 s movie,
// are refused with the option or the reason; nothing is written.
TEST(SaveFilesCli, TimesAndWindowsOutsideTheLimitsAreRefused) {
    const std::string dir = fixtures::freshFolder("cli-files-limits");
    const std::string out = dir + "/movie.avi";
    std::ofstream(out) << "earlier";
    const std::string clip = hostile::longMovie();   // 12 s
    const std::string still = fixtures::stillPng();  // shows for as long as it is asked to
    const std::vector<std::string> join43 = {"--video1", clip, "--to1",  "4",     "--video2",     clip,
                                             "--to2",    "3",  "--size", "96x64", "--transition", "fade"};
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--video1", clip, "--to1", "1e300"}, 2, "--to1 can be at most 86400 seconds (24 hours)"},
        {{"--video1", clip, "--from1", "1e300", "--to1", "2e300"}, 2, "--from1 can be at most 86400 seconds"},
        {{"--video1", clip, "--to1", "86401"}, 2, "--to1 can be at most 86400 seconds"},
        {{"--video1", still, "--to1", "50000", "--video2", still, "--to2", "50000"},
         1,
         "The movie would be 100000 seconds long; it can be at most 86400 seconds (24 hours)"},
        {{"--tstart", "-100", "--tend", "-99"},
         1,
         "The transition from -100 to -99 seconds around the cut lies outside the movie, which runs from -4 "
         "to 3 seconds around it"},
        {{"--tstart", "100", "--tend", "101"}, 1, "The transition from 100 to 101 seconds around the cut lies outside"},
        {{"--tstart", "-1e300", "--tend", "0"}, 2, "--tstart can be at most 86400 seconds"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        if (c.args.front() == "--tstart") {
            args = join43;
            args.insert(args.end(), c.args.begin(), c.args.end());
        } else {
            args.insert(args.end(), {"--size", "96x64"});
        }
        args.insert(args.end(), {"-o", out});
        SCOPED_TRACE(c.says);
        const Outcome o = join(args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(fixtures::readFile(out), "earlier");
        EXPECT_EQ(fixtures::folderEntries(dir), std::vector<std::string>{"movie.avi"});
    }
    // Windows that overlap the movie by a little, at either end, are taken.
    for (const auto& window : {std::vector<std::string>{"-4.5", "-3.9"}, {"2.9", "3.5"}}) {
        std::vector<std::string> args = join43;
        args.insert(args.end(), {"--tstart", window[0], "--tend", window[1], "-o", out});
        const Outcome o = join(args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(fixtures::probe(out, true)["stream.0.nb_read_frames"], "175") << window[0];
    }
}

// A Matroska file whose header claims 1e9 seconds: the merge ends soon,
// either refused for the clip's length (taken from the header) or, where
// the probe goes by what the file holds, with its two seconds.
TEST(SaveFilesCli, AHeaderClaimingAThousandMillionSecondsEndsSoon) {
    const std::string dir = fixtures::freshFolder("cli-files-claims");
    const std::string honest = fixtures::make("claims-honest.mkv", "-f lavfi -i testsrc2=s=160x120:r=25:d=2 -c:v ffv1");
    std::string bytes = fixtures::readFile(honest);
    const std::string durationElement("\x44\x89\x88", 3);  // Segment Duration, an 8-byte float
    const size_t at = bytes.find(durationElement);
    ASSERT_NE(at, std::string::npos);
    const double claimed = 1e12;  // in the default timecode scale of 1 ms: 1e9 seconds
    uint64_t bits;
    std::memcpy(&bits, &claimed, 8);
    for (int i = 0; i < 8; ++i) bytes[at + 3 + i] = static_cast<char>(bits >> (56 - 8 * i));
    const std::string claims = dir + "/claims.mkv";
    std::ofstream(claims, std::ios::binary) << bytes;

    const std::string out = dir + "/out.avi";
    const Outcome o = join({"--video1", claims, "--size", "96x64", "-o", out}, "timeout 120");
    ASSERT_NE(o.status, 124) << "the save ran on";
    if (o.status == 0) {
        EXPECT_EQ(fixtures::probe(out, true)["stream.0.nb_read_frames"], "50");
    } else {
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(claims), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("at most 86400 seconds (24 hours)"), std::string::npos) << o.err;
        EXPECT_EQ(fixtures::folderEntries(dir), std::vector<std::string>{"claims.mkv"});
    }
}

// A refusal names the file or the option and says what to do.
TEST(SaveFilesCli, RefusalsNameTheFileAndSayWhatToDo) {
    const std::string dir = fixtures::freshFolder("cli-files-messages");
    const std::string tiny = hostile::find("one_by_one").path, sound = hostile::find("sound_only").path;
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--video1", tiny, "-o", dir + "/a.avi"},
         "the output size 1 x 1 taken from \"" + tiny + "\" cannot be used (2 to 8192 pixels a side); give --size WxH"},
        {{"--video1", hostile::goodMovie(), "--size", "4096x2160", "-o", dir + "/b.mpg"},
         "Cannot save " + dir + "/b.mpg: an MPEG file can be at most 4095 pixels a side, not 4096 x 2160"},
        {{"--video1", sound, "-o", dir + "/c.avi"},
         "\"" + sound + "\" has no picture, so it cannot be the first video; give a movie or a still image"},
        {{"--video1", hostile::find("oversized_header_y4m").path, "-o", dir + "/d.avi"}, "its header is not usable"},
        {{"--video1", hostile::goodMovie(), "-o", dir + "/" + std::string(252, 'x') + ".avi"},
         "its name is longer than 255 bytes; choose a shorter one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const Outcome o = join(c.args);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("resource busy"), std::string::npos) << o.err;
        EXPECT_TRUE(fixtures::folderEntries(dir).empty());
    }
}

}  // namespace
