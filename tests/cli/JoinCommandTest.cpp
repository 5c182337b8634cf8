// splicora-join run as a program, its results checked with ffprobe.
#include "Fixtures.h"

#include "engine/Transitions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Used at posix_spawn in spawnJoin so that the joiner inherits this test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// One finished run of the joiner: status is what fixtures::run returns, and stays -1 only if it is
// never set, out is what the program wrote to stdout, and err is its stderr, read back from a
// file.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each argument is shell-quoted separately, so paths with spaces reach the program intact. Stderr
// goes to one fixed file that every call truncates, so err holds only the messages of this run.
Outcome join(const std::vector<std::string>& args) {
    std::string command = fixtures::shellQuote(SPLICORA_JOIN_PROGRAM);
    for (const auto& a : args) command += " " + fixtures::shellQuote(a);
    const std::string errPath = fixtures::tempDir() + "/join.err";
    Outcome o;
    o.status = fixtures::run(command + " 2>" + fixtures::shellQuote(errPath), &o.out);
    o.err = readFile(errPath);
    return o;
}

// Counts newline characters, so a message without a trailing newline counts as zero lines, and
// "exactly one line" means exactly one '\n'.
int lineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// A folder of its own for each output, so leftovers can be seen.
std::string freshFolder(const std::string& name) {
    // Removing the folder first keeps files from an earlier run or an earlier case out of
    // entries().
    const std::string dir = fixtures::tempDir() + "/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The names come in directory order, which is unspecified, so the callers compare only against an
// empty or one-name list, or compare sizes.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// A 3 s, 160x120, 25 fps blue picture with an 880 Hz tone at 48000 Hz. The -shortest option ends
// the file with the shorter stream.
std::string secondClip() {
    return fixtures::make("blue_3s.mp4",
                          "-f lavfi -i color=c=blue:s=160x120:r=25:d=3 -f lavfi -i sine=f=880:r=48000:d=3 "
                          "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

// Takes ffprobe's "num/den" form or a plain number; for example, "30000/1001" gives 30000 / 1001 =
// 29.97.
double fraction(const std::string& rate) {
    const auto slash = rate.find('/');
    return slash == std::string::npos
               ? std::atof(rate.c_str())
               : std::atof(rate.substr(0, slash).c_str()) / std::atof(rate.substr(slash + 1).c_str());
}

TEST(JoinCommand, MergesTwoClipsIntoTheContainerAskedFor) {
    struct Case {
        std::string file;
        std::vector<std::string> extra;
        std::string video, audio;
        int width, height;
        double rate;
    };
    const std::vector<Case> cases = {
        // Size and rate from the first clip; a fade across the cut keeps the length.
        {"joined.avi", {"--transition", "Fade", "--tstart", "-0.5", "--tend", "0.5"}, "mpeg4", "mp3", 160, 120, 25},
        {"joined.mov", {"--size", "320x240", "--fps", "30", "--resize", "fit"}, "h264", "aac", 320, 240, 30},
    };
    // Both cases write into the same folder, and the check at the end relies on that.
    const std::string dir = freshFolder("merge");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = dir + "/" + c.file;
        std::vector<std::string> args = {"--video1", fixtures::videoWithSound(), "--video2", secondClip(), "-o", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Outcome o = join(args);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        // Progress is reported on stdout, and a finished save must reach 100%.
        EXPECT_NE(o.out.find("progress 100%"), std::string::npos) << o.out;

        auto facts = fixtures::probe(out);
        std::map<std::string, int> streamOf;
        // Streams are matched by type rather than by position, because a container may store audio
        // first. If both streams report the same type, the map holds a single key and the next
        // assertion fails.
        for (int i = 0; i < 2; ++i) streamOf[facts["stream." + std::to_string(i) + ".codec_type"]] = i;
        ASSERT_TRUE(streamOf.count("video") && streamOf.count("audio")) << "both streams expected";
        const std::string v = "stream." + std::to_string(streamOf["video"]) + ".";
        const std::string a = "stream." + std::to_string(streamOf["audio"]) + ".";
        EXPECT_EQ(facts[v + "codec_name"], c.video);
        EXPECT_EQ(facts[a + "codec_name"], c.audio);
        EXPECT_EQ(std::atoi(facts[v + "width"].c_str()), c.width);
        EXPECT_EQ(std::atoi(facts[v + "height"].c_str()), c.height);
        // The rate is read back as a fraction and compared within 0.01, so 30 fps passes whether
        // it is stored as 30/1 or as 60/2.
        EXPECT_NEAR(fraction(facts[v + "r_frame_rate"]), c.rate, 0.01);
        EXPECT_EQ(facts[a + "sample_rate"], "48000");
        // Both cases expect 5 s, so neither the fade across the cut nor the rescale may change the
        // total length.
        EXPECT_NEAR(std::atof(facts["format.duration"].c_str()), 5.0, 0.1);
    }
    // Only the two finished movies may be in the folder; a leftover temporary file would raise the
    // count above cases.size().
    EXPECT_EQ(entries(dir).size(), cases.size()) << "no temporary file may stay behind";
}

// Root mean square of the sound of `path` between two times, decoded by the ffmpeg program.
double loudnessBetween(const std::string& path, double from, double to) {
    // ffmpeg decodes the span as mono 8000 Hz raw little-endian 32-bit floats onto stdout, so raw
    // holds the sample bytes and nothing else.
    std::string raw;
    fixtures::run("ffmpeg -nostdin -v error -i " + fixtures::shellQuote(path) + " -ss " + std::to_string(from) +
                      " -t " + std::to_string(to - from) + " -vn -ac 1 -ar 8000 -f f32le -",
                  &raw);
    // The integer division drops a trailing partial sample.
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    double sum = 0.0;
    for (float x : samples) sum += static_cast<double>(x) * x;
    // Returns the root mean square, where silence gives 0 and a full-scale sine gives about 0.707;
    // -1 marks that no samples were decoded.
    return samples.empty() ? -1.0 : std::sqrt(sum / samples.size());
}

// A still first clip has no sound, but keeps its place: the second clip's
// sound starts with the second picture, as the window's merge does it.
TEST(JoinCommand, SecondSoundStartsWithItsPictureAfterASilentStill) {
    const std::string out = freshFolder("paired") + "/paired.mov";
    const Outcome o =
        join({"--video1", fixtures::stillPng(160, 120), "--to1", "2", "--video2", secondClip(), "-o", out});
    ASSERT_EQ(o.status, 0) << o.err;
    // The windows stay 0.1 s away from the cut at 2 s and from the ends, so the edges of the fade
    // and of the encoder do not count.
    EXPECT_LT(loudnessBetween(out, 0.1, 1.9), 0.005) << "the still is silent";
    EXPECT_GT(loudnessBetween(out, 2.1, 4.9), 0.05) << "the second sound plays under the second picture";
}

TEST(JoinCommand, BadInputGivesOneLineAndNonZeroExit) {
    const std::string clip = fixtures::videoWithSound();
    const std::string dir = freshFolder("bad");
    const std::string out = dir + "/out.avi";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;  // a word the message must contain
    };
    // Status 2 is expected for mistakes in the command line itself, and status 1 for inputs that
    // parse but cannot be merged: missing or unreadable files, an end before its start, an unknown
    // transition, an unknown extension, or a missing folder.
    const std::vector<Case> cases = {
        {{}, 2, "nothing to do"},
        {{"--video1", clip, "--frobnicate", "-o", out}, 2, "--frobnicate"},
        {{"--video1", clip}, 2, "-o"},
        {{"--video1", clip, "--from1", "abc", "-o", out}, 2, "--from1"},
        {{"--video1", clip, "--size", "12", "-o", out}, 2, "--size"},
        {{"--video1", clip, "--fps", "0", "-o", out}, 2, "--fps"},
        {{"--video1", clip, "--resize", "squash", "-o", out}, 2, "--resize"},
        {{"--video1", clip, "--to1"}, 2, "--to1"},
        {{"--video1", dir + "/missing.mp4", "-o", out}, 1, "missing.mp4"},
        {{"--video1", fixtures::notMedia(), "-o", out}, 1, "not_media.mp4"},
        {{"--video1", clip, "--from1", "1", "--to1", "0.5", "-o", out}, 1, "first video"},
        {{"--video1", clip, "--video2", clip, "--transition", "nosuch", "-o", out}, 1, "nosuch"},
        {{"--video1", clip, "-o", dir + "/out.xyz"}, 1, "out.xyz"},
        {{"--video1", clip, "-o", dir + "/no/such/folder/out.avi"}, 1, "out.avi"},
        {{"--probe", dir + "/missing.mp4"}, 1, "missing.mp4"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const Outcome o = join(c.args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(lineCount(o.err), 1) << o.err;
        // Calling rfind with position 0 is a starts-with test: every message begins with the
        // program's name.
        EXPECT_EQ(o.err.rfind("splicora-join: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }
    // This holds for every case, including the two that name outputs in this folder.
    EXPECT_TRUE(entries(dir).empty()) << "a refused merge writes nothing";
}

TEST(JoinCommand, ListsTransitionsOnePerLine) {
    const Outcome o = join({"--list-transitions"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Each line must have a number, a tab, a display name without tabs, a tab, and a lowercase
    // short name such as "fade".
    const std::regex line(R"((\d+)\t([^\t]+)\t([a-z0-9]+))");
    std::istringstream lines(o.out);
    std::string text;
    int expected = 0;
    bool hasFade = false;
    while (std::getline(lines, text)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        // The numbers must count up from 0 with no gaps, so a line's number is the index that the
        // transition option accepts.
        EXPECT_EQ(std::stoi(m[1]), expected++);
        hasFade = hasFade || m[3] == "fade";
    }
    // One line per transition the engine lists; no more, no fewer.
    EXPECT_EQ(expected, static_cast<int>(engine::transitionList().size()));
    EXPECT_TRUE(hasFade);
}

TEST(JoinCommand, ProbePrintsDurationSizeAndRate) {
    // An NTSC rate (30000/1001) checks that the probe prints the fraction's decimal value, about
    // 29.97.
    const std::string ntsc = fixtures::make(
        "ntsc_2s.mp4",
        "-f lavfi -i testsrc2=s=160x120:r=30000/1001:d=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    const Outcome video = join({"--probe", ntsc});
    ASSERT_EQ(video.status, 0) << video.err;
    std::map<std::string, double> facts;
    std::istringstream lines(video.out);
    std::string key;
    double value;
    while (lines >> key >> value) facts[key] = value;
    EXPECT_NEAR(facts["duration"], 2.0, 0.05);
    EXPECT_EQ(facts["width"], 160);
    EXPECT_EQ(facts["height"], 120);
    EXPECT_NEAR(facts["frame_rate"], 29.97, 0.01);

    const Outcome still = join({"--probe", fixtures::stillPng(64, 48)});
    ASSERT_EQ(still.status, 0) << still.err;
    // A still has no length and no rate, and these are printed as exact zeros.
    EXPECT_EQ(still.out, "duration 0\nwidth 64\nheight 48\nframe_rate 0\n");
}

// What the shell around the joiner does to it must not leave a partial file:
// a progress reader that goes away is no reason to stop, a file-size limit
// makes a failed save with its one line.
TEST(JoinCommand, BrokenPipeAndFileSizeLimitLeaveNoPartialFile) {
    const std::string dir = freshFolder("limits");
    const std::string out = dir + "/movie.avi";
    const std::string join = fixtures::shellQuote(SPLICORA_JOIN_PROGRAM) + " --video1 " +
                             fixtures::shellQuote(fixtures::videoWithSound(6.0, 320, 240, "25")) +
                             " --size 640x480 -o " + fixtures::shellQuote(out);
    // head takes the first byte of the progress and closes the pipe.
    fixtures::run(join + " 2>/dev/null | head -c 1");
    // The finished movie is present, and no temporary file was left beside it.
    EXPECT_EQ(entries(dir), std::vector<std::string>{"movie.avi"});
    EXPECT_NEAR(std::atof(fixtures::probe(out)["format.duration"].c_str()), 6.0, 0.1);

    std::filesystem::remove(out);
    const std::string errPath = fixtures::tempDir() + "/limit.err";
    // ulimit -f 64 caps the size of the files the shell's children may write, far below a 6 s
    // 640x480 movie, so the save fails partway through. Because the movie was removed above, the
    // folder must end up empty.
    const int status = fixtures::run("ulimit -f 64; " + join + " >/dev/null 2>" + fixtures::shellQuote(errPath));
    const std::string err = readFile(errPath);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(lineCount(err), 1) << err;
    EXPECT_TRUE(entries(dir).empty());
}

// Starts the joiner with stdout on a pipe and stderr into errPath; returns its pid.
pid_t spawnJoin(const std::vector<std::string>& args, int* stdoutFd, const std::string& errPath) {
    int fds[2];
    // If the pipe cannot be made, nothing is spawned and -1 is returned.
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdout becomes the pipe's write end, the read end is closed, and stderr is
    // opened on errPath, truncated.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = {SPLICORA_JOIN_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The argv pointers point into the strings in `all`, which must outlive the posix_spawn call.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so SPLICORA_JOIN_PROGRAM must be a path to the program.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end, so read() reports EOF once the joiner's stdout
    // is closed.
    close(fds[1]);
    *stdoutFd = fds[0];
    return pid;
}

// Reads progress lines until one shows the save under way (1..99 %).
bool waitUntilUnderWay(int fd) {
    std::string seen;
    // Two minutes in total, however the reads are spread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // This matches 1 to 99 only: 0% may come before any work is done, and 100% comes too late to
    // interrupt.
    static const std::regex underWay(R"(progress ([1-9]|[1-9][0-9])%\n)");
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd readable{fd, POLLIN, 0};
        // A 200 ms timeout or a poll error simply loops until the deadline.
        if (poll(&readable, 1, 200) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // EOF or a read error means the joiner closed stdout, usually because it finished.
        if (n <= 0) return false;  // ended before it could be interrupted
        // A progress line can be split across two reads, so the search runs over everything seen
        // so far.
        seen.append(buffer, static_cast<size_t>(n));
        if (std::regex_search(seen, underWay)) return true;
    }
    return false;
}

// Every terminating signal from outside cancels: a closed terminal (HUP),
// Ctrl-C, Ctrl-\\, kill, USR1. The joiner ends by itself with 128 + the
// signal's number and one line naming it, leaves no temporary file and the
// earlier file byte for byte. Its stderr stays open during the merge.
TEST(JoinCommand, SignalsCancelAndLeaveNoFileAndTheEarlierOneIntact) {
    // Enough work at a large size that the save is still running when interrupted.
    const std::string clip = fixtures::videoWithSound(6.0, 320, 240, "25");
    struct Case {
        int signal;
        const char* name;
        // Whether an older file already sits at the output path when the merge starts.
        bool earlier;
    };
    // SIGINT is tested both without and with an earlier file; every other signal is tested with
    // one.
    const std::vector<Case> cases = {{SIGINT, "INT", false}, {SIGINT, "INT", true},   {SIGTERM, "TERM", true},
                                     {SIGHUP, "HUP", true},  {SIGQUIT, "QUIT", true}, {SIGUSR1, "USR1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.earlier ? " with an earlier file" : " without an earlier file"));
        const std::string dir = freshFolder("interrupt");
        const std::string out = dir + "/movie.mov";
        const std::string errPath = fixtures::tempDir() + "/interrupt.err";
        const std::string before = "an earlier movie that must survive\n";
        if (c.earlier) std::ofstream(out, std::ios::binary) << before;

        int fd = -1;
        // Two clips scaled to 1920x1080 make the save long enough to signal it mid-way.
        const pid_t pid =
            spawnJoin({"--video1", clip, "--video2", clip, "--size", "1920x1080", "-o", out}, &fd, errPath);
        ASSERT_GT(pid, 0);
        const bool underWay = waitUntilUnderWay(fd);
        std::error_code ec;
        // The target of stderr is read from /proc while the joiner is still alive. On an error, ec
        // is set and the empty path makes the check below fail.
        const fs::path stderrTarget = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/2", ec);
        // The signal is sent only mid-save. Otherwise waitpid just reaps the process, and the
        // assertion below reports the failure.
        if (underWay) kill(pid, c.signal);
        int status = 0;
        // The process is reaped before any ASSERT can return, so no child outlives the case.
        waitpid(pid, &status, 0);
        close(fd);
        ASSERT_TRUE(underWay) << "the save ended before it could be interrupted";
        EXPECT_EQ(stderrTarget, fs::path(errPath)) << "stderr must stay open for the program and the runtime";
        // The joiner must exit normally rather than be terminated by the signal.
        ASSERT_TRUE(WIFEXITED(status)) << "the joiner must end by itself, not die of the signal";
        // For example, SIGINT (2) gives exit status 130 and SIGTERM (15) gives 143.
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        EXPECT_EQ(readFile(errPath),
                  "splicora-join: cancelled by SIG" + std::string(c.name) + "; nothing was written to " + out + "\n");
        if (c.earlier) {
            // The earlier file must be unchanged byte for byte, and nothing else may be in the
            // folder.
            EXPECT_EQ(readFile(out), before);
            EXPECT_EQ(entries(dir), std::vector<std::string>{"movie.mov"});
        } else {
            EXPECT_TRUE(entries(dir).empty());
        }
    }
}

}  // namespace
