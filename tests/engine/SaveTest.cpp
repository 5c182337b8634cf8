/*
 * Tests saving a Timeline to a movie through engine::SaveJob, mostly via the saveAndWait helper:
 * the codecs chosen for each container, checks that refuse a save before it starts, stopping or
 * restarting a running save, a write that fails part way, and a truncated input. Several tests
 * park the save's thread inside its first progress callback with a mutex and condition variable,
 * so that the stop or restart is sure to land while the save is running. Afterwards the target
 * folder is listed to check that no temporary files remain and that an earlier file is untouched.
 */
#include "EngineTestSupport.h"
#include "engine/EngineError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace enginetest;

namespace {

// The output file's extension and the video and audio codec names ffprobe must report for it.
struct ContainerCase {
    const char* extension;
    const char* videoCodec;
    const char* audioCodec;
};

class SaveContainers : public ::testing::TestWithParam<ContainerCase> {};

// Clips of different size and rate, 160x120 at 25 and 320x240 at 30, are merged into one 176x144
// movie at 25 fps with a fade, so both must be scaled and retimed.
TEST_P(SaveContainers, MergesTwoClipsWithAFadeIntoTheContainersCodecs) {
    const ContainerCase c = GetParam();
    const std::string a = fixtures::videoWithSound(2.0, 160, 120, "25");
    const std::string b = fixtures::make("b_2s.mp4",
                                         "-f lavfi -i testsrc=s=320x240:r=30:d=2 -f lavfi -i "
                                         "sine=f=880:r=44100:d=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                                         "-c:a aac -shortest");
    // The 2.0 takes two seconds of each clip, as the 4 s duration and 100 frames checked below
    // require.
    engine::Timeline t = twoClips(a, b, 2.0, 176, 144, 25);
    // Transition index 0 is Fade in transitionList.
    ASSERT_TRUE(t.addTransition(0, -0.5, 0.5));
    const std::string out = fixtures::tempDir() + "/merge." + c.extension;
    SaveOutcome outcome = saveAndWait(t, out);
    ASSERT_TRUE(outcome.started) << outcome.error;
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.error, "");
    // Progress must end at exactly 100 and must never go backwards.
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_DOUBLE_EQ(outcome.progress.back(), 100.0);
    for (size_t i = 1; i < outcome.progress.size(); ++i) EXPECT_GE(outcome.progress[i], outcome.progress[i - 1]);

    auto facts = fixtures::probe(out, true);
    EXPECT_EQ(streamField(facts, "video", "codec_name"), c.videoCodec);
    EXPECT_EQ(streamField(facts, "audio", "codec_name"), c.audioCodec);
    EXPECT_EQ(streamField(facts, "video", "width"), "176");
    EXPECT_EQ(streamField(facts, "video", "height"), "144");
    EXPECT_EQ(streamField(facts, "video", "r_frame_rate"), "25/1");
    // 4 s at 25 fps is 100 frames, so no frame may be dropped or doubled at the seam.
    EXPECT_EQ(streamField(facts, "video", "nb_read_frames"), "100");
    // Containers add their own preroll and audio padding: allow a few audio frames.
    EXPECT_NEAR(number(facts, "format.duration"), 4.0, 0.1);
}

// Each container is paired with the codecs the save is expected to choose for it; the test name is
// the extension.
INSTANTIATE_TEST_SUITE_P(Containers, SaveContainers,
                         ::testing::Values(ContainerCase{"avi", "mpeg4", "mp3"},
                                           ContainerCase{"mpg", "mpeg2video", "mp2"},
                                           ContainerCase{"wmv", "wmv2", "wmav2"}, ContainerCase{"mov", "h264", "aac"}),
                         [](const auto& info) { return std::string(info.param.extension); });

}  // namespace

namespace {

// Reads the file through cat, with the path shell-quoted, and returns what was captured.
std::string readFile(const std::string& path) {
    std::string out;
    fixtures::run("cat " + fixtures::shellQuote(path), &out);
    return out;
}

// An ASSERT in a void helper only returns from the helper, so the calling test goes on after a
// failed open.
void writeFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// Files in dir other than the expected ones (temporary leftovers).
std::vector<std::string> leftovers(const std::string& dir, const std::vector<std::string>& expected) {
    // Compares bare file names, so the expected entries must be names, not paths.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) found.push_back(name);
    }
    return found;
}

// Creates the folder and any parents under the test temp directory.
std::string freshDir(const std::string& name) {
    std::string dir = fixtures::tempDir() + "/" + name;
    std::filesystem::create_directories(dir);
    return dir;
}

// Long enough (16 s at 320x240) to be still running when the test acts on it.
engine::Timeline longerComposition() {
    // Two 4 s clips from twoClips, then two more video and audio pairs appended, for 16 s in all.
    const std::string a = fixtures::videoWithSound(4.0, 320, 240, "25");
    engine::Timeline t = twoClips(a, a, 4.0, 320, 240, 25);
    for (int i = 0; i < 2; ++i) {
        t.addVideoClip(a, 0, 4.0, engine::ResizeMode::Stretch);
        t.addAudioClip(a, 0, 4.0);
    }
    return t;
}

// The same at 1280x720: long enough that a progress report comes well before
// the end, however fast the machine (reports come every 200 ms).
engine::Timeline largeComposition() {
    // Only the output size grows; the 320x240 clips are scaled up.
    engine::Timeline t = longerComposition();
    t.output.width = 1280;
    t.output.height = 720;
    return t;
}

// check() is tried on each bad case; start() must then fail with the same text and call no
// completion.
TEST(SaveCheck, RefusesWhatCannotBeSavedBeforeStarting) {
    engine::Timeline good = twoClips(fixtures::videoWithSound(), fixtures::videoWithSound(), 1.0, 160, 120, 25);
    const std::string dir = freshDir("checks");
    // An upper-case extension must be accepted just as avi is.
    EXPECT_EQ(engine::SaveJob::check(good, dir + "/fine.AVI"), "") << "extensions are case-insensitive";

    engine::Timeline noClips;
    noClips.output = good.output;
    engine::Timeline badSize = good;
    badSize.output.width = 0;
    engine::Timeline badRate = good;
    badRate.output.frameRate = 0;
    // The clip is added while its file exists and then deleted, so check() must notice at save
    // time that the file is gone.
    engine::Timeline vanished = good;
    const std::string gone = dir + "/gone.mp4";
    std::filesystem::copy_file(fixtures::videoWithSound(), gone);
    ASSERT_TRUE(vanished.addVideoClip(gone, 0, 1, engine::ResizeMode::Stretch));
    std::filesystem::remove(gone);
    // A folder named like an output file: saving onto it must be refused.
    std::filesystem::create_directory(dir + "/folder.avi");

    struct Case {
        const engine::Timeline& timeline;
        std::string path;
        std::string mentions;
    };
    // Each case pairs a timeline and a target with a word the reason must contain: unknown
    // extension, missing folder, a folder in the way, no clips, zero size, zero rate, and the
    // vanished clip's name.
    for (const Case& c :
         {Case{good, dir + "/movie.xyz", "movie.xyz"}, Case{good, dir + "/no/such/folder/m.avi", "folder"},
          Case{good, dir + "/folder.avi", "folder"}, Case{noClips, dir + "/m.avi", "no clips"},
          Case{badSize, dir + "/m.avi", "size"}, Case{badRate, dir + "/m.avi", "rate"},
          Case{vanished, dir + "/m.avi", "gone.mp4"}}) {
        std::string why = engine::SaveJob::check(c.timeline, c.path);
        EXPECT_NE(why.find(c.mentions), std::string::npos) << c.path << ": " << why;
        engine::SaveJob job;
        bool called = false;
        // The callbacks are progress, completion and a third left empty; the completion sets
        // called, which must stay false.
        EXPECT_FALSE(job.start(c.timeline, c.path, {{}, [&](const std::string&) { called = true; }, {}}));
        EXPECT_EQ(job.lastError(), why);
        EXPECT_FALSE(called) << "no completion for a save that did not start";
    }
    // A refused save must leave nothing behind; only the folder made above may be there.
    EXPECT_EQ(leftovers(dir, {"folder.avi"}), std::vector<std::string>{});
}

TEST(SaveStop, CancelLeavesTheEarlierFileAndDeliversNothingLate) {
    const engine::Timeline t = largeComposition();
    const std::string dir = freshDir("cancel");
    const std::string target = dir + "/movie.mov";
    // A file already at the target stands for an earlier movie, which a cancelled save must not
    // replace.
    writeFile(target, "the earlier movie");

    std::atomic<int> progress{0}, completions{0};
    std::atomic<bool> stopped{false}, lateCallback{false};
    // The first progress report waits until the stop is under way, so the
    // save is certainly running when it is stopped, however busy the machine.
    std::mutex m;
    std::condition_variable cv;
    bool held = false, released = false;
    engine::SaveJob job;
    engine::SaveCallbacks callbacks;
    // The first report below 100 parks the save's thread here until released, and signals through
    // held that the save is running.
    callbacks.progress = [&](double done, double) {
        if (stopped) lateCallback = true;
        ++progress;
        // A report of 100 comes once the movie is in place, so it must not block.
        if (done >= 100) return;  // the movie is in place already
        std::unique_lock<std::mutex> lock(m);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
    };
    callbacks.complete = [&](const std::string&) {
        if (stopped) lateCallback = true;
        ++completions;
    };
    ASSERT_TRUE(job.start(t, target, callbacks));
    {
        std::unique_lock<std::mutex> lock(m);
        // Waits up to a minute for the first report; on a timeout the test fails instead of
        // hanging.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return held; }));
    }
    EXPECT_TRUE(job.running());
    // stop() raises the flag at once, then waits for the report to end.
    std::thread releaser([&] {
        // Frees the parked report 20 ms after stop() has begun, so stop() is seen waiting on a
        // callback that is still in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
    });
    job.stop();
    releaser.join();
    // Set only after stop() returns, so any callback from here on counts as late.
    stopped = true;
    EXPECT_FALSE(job.running());
    // Gives a late callback 300 ms to arrive before checking that none did.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(lateCallback);
    EXPECT_EQ(completions, 0);
    // The earlier file must keep its text, and no temporary file may remain beside it.
    EXPECT_EQ(readFile(target), "the earlier movie");
    EXPECT_EQ(leftovers(dir, {"movie.mov"}), std::vector<std::string>{});
    job.stop();  // harmless when idle
}

TEST(SaveStop, StartingAgainEndsTheFirstSaveSilently) {
    const std::string dir = freshDir("restart");
    // A long first save, to be interrupted, and a short second one of 1 s that finishes quickly.
    const engine::Timeline first = largeComposition();
    const engine::Timeline second = twoClips(fixtures::videoWithSound(), fixtures::videoWithSound(), 1.0, 160, 120, 25);
    std::mutex m;
    std::condition_variable cv;
    // The first save waits in its first progress report until the second
    // is starting, so it is certainly running then, however busy the machine.
    bool held = false, released = false;
    std::atomic<int> firstCompletions{0};
    engine::SaveJob job;
    // The same hold as in the cancel test, applied to the first save only.
    auto firstProgress = [&](double done, double) {
        if (done >= 100) return;  // the movie is in place already
        std::unique_lock<std::mutex> lock(m);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
    };
    // A completion from the first save would increment firstCompletions, which must stay 0.
    ASSERT_TRUE(
        job.start(first, dir + "/first.avi", {firstProgress, [&](const std::string&) { ++firstCompletions; }, {}}));
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return held; }));
    }
    // Starting again raises the first save's stop at once and then waits for
    // its report to end: released a moment later, it stops at its next check.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
    });
    std::string secondError = "none yet";
    // The second save's completion stores its error under the mutex; the "none yet" sentinel shows
    // whether it has been called.
    const bool started = job.start(second, dir + "/second.avi",
                                   {{},
                                    [&](const std::string& e) {
                                        std::lock_guard<std::mutex> lock(m);
                                        secondError = e;
                                        cv.notify_all();
                                    },
                                    {}});
    releaser.join();
    ASSERT_TRUE(started);
    {
        std::unique_lock<std::mutex> lock(m);
        // Waits up to a minute for the second save to complete; its error must then be empty.
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return secondError != "none yet"; });
    }
    job.stop();
    EXPECT_EQ(secondError, "");
    EXPECT_EQ(firstCompletions, 0);
    // Only second.avi may remain: the first save's output and any temporary files must be gone.
    EXPECT_EQ(leftovers(dir, {"second.avi"}), std::vector<std::string>{});
}

// The write fails part way: a file-size limit in a child process.
TEST(SaveFailure, AFailingWriteReportsWhyAndLeavesNoFile) {
    const engine::Timeline t = longerComposition();  // fixtures made before the limit
    const std::string dir = freshDir("full");
    const std::string target = dir + "/movie.avi";
    // The lambda runs in a child process, so the file-size limit applies only there; its returned
    // text and exit code come back in child.
    const fixtures::ChildReport child = fixtures::runInChild([&] {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
        // process.
        signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits both 64 KiB.
        struct rlimit limit {
            64 * 1024, 64 * 1024
        };
        setrlimit(RLIMIT_FSIZE, &limit);
        SaveOutcome outcome = saveAndWait(t, target);
        // The completion count and the error text, on separate lines.
        return std::to_string(outcome.completions) + "\n" + outcome.error;
    });
    ASSERT_NE(child.exitCode, -1);  // exited, not killed by the limit
    const std::string& report = child.text;
    // Exactly one completion, whose error names the target and carries the system's File too large
    // text.
    EXPECT_EQ(report.substr(0, 2), "1\n") << report;
    EXPECT_NE(report.find("movie.avi"), std::string::npos) << report;
    EXPECT_NE(report.find("File too large"), std::string::npos) << report;
    // The partial movie must be removed, leaving the folder empty.
    EXPECT_EQ(leftovers(dir, {}), std::vector<std::string>{});
}

}  // namespace

namespace {

// A file cut short after its index: what is there is used and the last
// good picture holds for the rest; the save neither hangs nor fails.
TEST(SaveFailure, ATruncatedInputPlaysWhatIsThere) {
    // +faststart puts the moov index at the front, so cutting the tail keeps the index and loses
    // only later media data.
    const std::string whole = fixtures::make("faststart.mp4",
                                             "-f lavfi -i testsrc2=s=160x120:r=25:d=3 -f lavfi -i "
                                             "sine=d=3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                                             "-c:a aac -shortest -movflags +faststart");
    const std::string dir = freshDir("truncated");
    const std::string cut = dir + "/cut.mp4";
    std::filesystem::copy_file(whole, cut);
    // Keeps the first 60% of the bytes.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) * 6 / 10);
    // Both clips use the cut file's full 3 s, for 6 s of output.
    engine::Timeline t = twoClips(cut, cut, 3.0, 160, 120, 25);
    SaveOutcome outcome = saveAndWait(t, dir + "/out.avi");
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.completions, 1);
    auto facts = fixtures::probe(dir + "/out.avi", true);
    // 6 s at 25 fps is 150 frames: the missing part is filled with the last good picture instead
    // of shortening the movie.
    EXPECT_EQ(streamField(facts, "video", "nb_read_frames"), "150");
    EXPECT_EQ(leftovers(dir, {"cut.mp4", "out.avi"}), std::vector<std::string>{});
}

}  // namespace
