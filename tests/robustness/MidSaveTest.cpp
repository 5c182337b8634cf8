// Failures in the middle of a save: cancels early, half way and at the very
// end, the folder or an input taken away while writing, and saves run back
// to back. Each ends with one clear outcome, leaves no temporary file and
// never harms the file that was at the target before.
#include "HostileMedia.h"

#include "Fixtures.h"
#include "engine/SaveJob.h"
#include "engine/Timeline.h"
#include "save/InputWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder holding an earlier movie at the target, whose bytes are returned.
struct Target {
    std::string dir, path, earlier;
    explicit Target(const std::string& name) {
        dir = fixtures::freshFolder("midsave-" + name);
        path = dir + "/movie.avi";
        fs::copy_file(hostile::goodMovie(), path);
        earlier = fixtures::readFile(path);
    }
};

// Twelve seconds joined with itself, scaled up to 640x480: long enough that
// progress is reported several times before the end, to act on.
engine::Timeline longSave(const std::string& input) {
    engine::Timeline t;
    t.output.width = 640;
    t.output.height = 480;
    t.output.frameRate = 25;
    t.addVideoClip(input, 0, 6, engine::ResizeMode::Stretch);
    t.addVideoClip(input, 6, 12, engine::ResizeMode::Stretch);
    t.addAudioClip(input, 0, 12);
    t.addTransition(0, 0, 1);
    return t;
}

// A save whose progress and completion can be waited for. Started with a
// hold, its progress callback stops the save's thread at that percentage
// until release(), so a test acts on a save that is certainly still running
// there, however fast or busy the machine.
struct WatchedSave {
    engine::SaveJob job;
    std::mutex m;
    std::condition_variable changed;
    double done = 0;
    int completions = 0;
    std::string error;
    double holdAt = -1;
    bool held = false;
    bool released = false;

    ~WatchedSave() {
        release();
        job.stop();  // while the members the callbacks use are still here
    }

    bool start(const engine::Timeline& t, const std::string& path, double hold = -1) {
        holdAt = hold;
        engine::SaveCallbacks callbacks;
        callbacks.progress = [this](double d, double) {
            std::unique_lock<std::mutex> lock(m);
            done = d;
            // 100 comes only once the movie is in place: too late to act on.
            if (holdAt >= 0 && d >= holdAt && d < 100 && !released) {
                held = true;
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
            }
            changed.notify_all();
        };
        callbacks.complete = [this](const std::string& e) {
            std::lock_guard<std::mutex> lock(m);
            error = e;
            ++completions;
            changed.notify_all();
        };
        return job.start(t, path, callbacks);
    }
    // Waits until the save stands at its hold; false if it ended first.
    bool waitHeld() {
        std::unique_lock<std::mutex> lock(m);
        changed.wait_for(lock, 60s, [&] { return held || completions > 0; });
        return held && completions == 0;
    }
    void release() {
        std::lock_guard<std::mutex> lock(m);
        released = true;
        changed.notify_all();
    }
    // Stops the held save. stop() raises the stop flag at once and then
    // waits for the held callback, so the save is released only once the
    // stop has begun (the job no longer reports itself running) and goes
    // no further than its next check.
    void stopWhileHeld() {
        std::thread stopper([this] { job.stop(); });
        while (job.running()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);  // the flag is raised right after
        release();
        stopper.join();
    }
    bool waitEnd() {
        std::unique_lock<std::mutex> lock(m);
        return changed.wait_for(lock, 60s, [&] { return completions > 0; });
    }
};

// Cancel when the progress shows 0 % (right after the start) or 50 %:
// no completion, no temporary file, the earlier movie byte for byte.
TEST(MidSave, CancelLeavesTheEarlierFileAndNoTemporary) {
    const std::string input = hostile::longMovie();
    for (double percent : {0.0, 50.0}) {
        SCOPED_TRACE(percent);
        Target target("cancel" + std::to_string(int(percent)));
        WatchedSave save;
        // Large pictures, so that a report comes between 50 % and the end
        // however fast the machine: reports come every 200 ms.
        engine::Timeline t = longSave(input);
        t.output.width = 1280;
        t.output.height = 720;
        ASSERT_TRUE(save.start(t, target.path, percent)) << save.job.lastError();
        ASSERT_TRUE(save.waitHeld()) << "the save ended before " << percent << " %: " << save.error;
        save.stopWhileHeld();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(save.completions, 0);
        EXPECT_FALSE(save.job.running());
        EXPECT_EQ(fixtures::folderEntries(target.dir), std::vector<std::string>{"movie.avi"});
        EXPECT_EQ(fixtures::readFile(target.path), target.earlier);
    }
}

// Cancel at the very end, at 99 % of a save's measured length: whichever
// wins, the outcome is whole. Either the save had ended (one completion, the
// new movie in place) or it is cancelled (no completion, the earlier file).
TEST(MidSave, CancelAtTheVeryEndIsWholeEitherWay) {
    const std::string input = hostile::longMovie();
    Target first("measure");
    WatchedSave measured;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(measured.start(longSave(input), first.path));
    ASSERT_TRUE(measured.waitEnd());
    const auto length = std::chrono::steady_clock::now() - began;
    ASSERT_EQ(measured.error, "");

    for (int attempt = 0; attempt < 3; ++attempt) {
        Target target("late" + std::to_string(attempt));
        WatchedSave save;
        ASSERT_TRUE(save.start(longSave(input), target.path));
        std::this_thread::sleep_for(length * (97 + attempt) / 100);
        save.job.stop();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(fixtures::folderEntries(target.dir), std::vector<std::string>{"movie.avi"});
        if (save.completions == 0) {
            EXPECT_EQ(fixtures::readFile(target.path), target.earlier);
        } else {
            EXPECT_EQ(save.completions, 1);
            EXPECT_EQ(save.error, "");
            EXPECT_EQ(fixtures::readFile(target.path), fixtures::readFile(first.path)) << "the new movie, whole";
        }
    }
}

// The folder is removed while the movie is written: the save fails with
// the reason and the name, once.
TEST(MidSave, OutputFolderRemovedFailsWithTheReason) {
    Target target("gone");
    WatchedSave save;
    ASSERT_TRUE(save.start(longSave(hostile::longMovie()), target.path, 20));
    ASSERT_TRUE(save.waitHeld());
    fs::remove_all(target.dir);
    save.release();
    ASSERT_TRUE(save.waitEnd());
    EXPECT_EQ(save.completions, 1);
    EXPECT_EQ(save.error, "Cannot write " + target.path + ": No such file or directory");
    EXPECT_EQ(save.job.lastError(), save.error);
    EXPECT_FALSE(fs::exists(target.dir));
}

// An input that changes while it is read: cut short, or overwritten in
// place with zeros. Either fails the save, naming the file, and the earlier
// movie stays (the movie would otherwise end in a frozen picture). A file
// deleted while open is still read whole (its data lives on until closed);
// a clip opens its file when it is reached, and a file deleted before that
// fails the save, naming it. A file damaged before the save (the hostile
// cases) plays what it has.
TEST(MidSave, InputChangedOrDeletedWhileRead) {
    for (const std::string how : {"truncated", "zeroed", "deleted"}) {
        SCOPED_TRACE(how);
        Target target(how);
        const std::string input = target.dir + "/input.mp4";
        fs::copy_file(hostile::longMovie(), input);
        WatchedSave save;
        ASSERT_TRUE(save.start(longSave(input), target.path, 10));
        ASSERT_TRUE(save.waitHeld());
        if (how == "deleted") {
            fs::remove(input);
        } else if (how == "truncated") {
            fs::resize_file(input, fs::file_size(input) / 3);
        } else {
            std::fstream file(input, std::ios::in | std::ios::out | std::ios::binary);
            file << std::string(fs::file_size(input), '\0');
        }
        save.release();
        ASSERT_TRUE(save.waitEnd());
        EXPECT_EQ(save.completions, 1);
        if (save.error.empty()) {
            EXPECT_EQ(how, "deleted");
            EXPECT_EQ(fixtures::probe(target.path, true)["stream.0.nb_read_frames"], "300");
            continue;
        }
        if (how == "deleted") {
            EXPECT_EQ(save.error, "Cannot open " + input + ": No such file or directory");
            EXPECT_EQ(fixtures::folderEntries(target.dir), std::vector<std::string>{"movie.avi"});
        } else {
            EXPECT_EQ(save.error, "Cannot read " + input + ": it changed while it was being read (" +
                                      (how == "truncated" ? "it is shorter now" : "it was overwritten") +
                                      "); save again once nothing writes to it");
            EXPECT_EQ(fixtures::folderEntries(target.dir), (std::vector<std::string>{"input.mp4", "movie.avi"}));
        }
        EXPECT_EQ(fixtures::readFile(target.path), target.earlier);
    }
}

// Which thread trips over a changed input first is a race: one may only see
// its effect, such as an open that finds zeros. The save tells every such
// failure as the change itself; other failures stay as they were.
TEST(MidSave, ChangedInputIsToldAsTheCause) {
    const std::string dir = fixtures::freshFolder("midsave-watch");
    const std::string input = dir + "/input.mp4";
    const std::string reason = "Cannot read " + input + ": it changed while it was being read (";
    const std::string advice = "); save again once nothing writes to it";
    const std::string invalid =
        "Cannot open " + input + ": it is damaged, or not a movie, sound or picture this program can read";
    using engine::EngineError, engine::ErrorKind;
    const EngineError invalidError(ErrorKind::InvalidInput, invalid, input);
    // A file whose name only starts with the watched one's, up to ": ".
    const std::string namesake = input + ": copy.mp4";
    struct Case {
        const char* change;
        EngineError error;
        std::string told;
    } cases[] = {
        {"zeroed", invalidError, reason + "it was overwritten" + advice},
        {"truncated", EngineError(ErrorKind::InvalidInput, "Cannot decode " + input + ": damaged", input),
         reason + "it is shorter now" + advice},
        {"grown", invalidError, invalid},
        {"deleted", EngineError(ErrorKind::Io, "Cannot open " + input + ": No such file or directory", input),
         "Cannot open " + input + ": No such file or directory"},
        {"zeroed",
         EngineError(ErrorKind::Io, "Cannot write " + dir + "/movie.avi: No space left on device", dir + "/movie.avi"),
         "Cannot write " + dir + "/movie.avi: No space left on device"},
        {"none", invalidError, invalid},
        {"zeroed", EngineError(ErrorKind::Io, "Cannot open " + namesake + ": No such file or directory", namesake),
         "Cannot open " + namesake + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.change) + ": " + c.error.what());
        fs::remove(input);
        fs::copy_file(hostile::goodMovie(), input);
        engine::Timeline t;
        ASSERT_TRUE(t.addVideoClip(input, 0, 1, engine::ResizeMode::Fit));
        const engine::InputWatch watch(t);
        const std::string how = c.change;
        const auto size = fs::file_size(input);
        if (how == "zeroed") {
            std::this_thread::sleep_for(20ms);  // a new modification time on coarse clocks too
            std::fstream file(input, std::ios::in | std::ios::out | std::ios::binary);
            file << std::string(size, '\0');
        } else if (how == "truncated") {
            fs::resize_file(input, size / 2);
        } else if (how == "grown") {
            std::ofstream(input, std::ios::app | std::ios::binary) << std::string(100, 'x');
        } else if (how == "deleted") {
            fs::remove(input);
        }
        EXPECT_EQ(watch.explain(c.error), c.told);
    }
}

// A file overwritten in place after the save began but before its clip is
// reached fails to open on the thread that reaches it (the pictures' or the
// sound's), as damaged; the save tells the change, the failure's cause.
TEST(MidSave, FileChangedBeforeItsClipOpensIsToldAsChanged) {
    for (const std::string side : {"pictures", "sound"}) {
        SCOPED_TRACE(side);
        Target target("reopen-" + side);
        const std::string first = target.dir + "/first.mp4", second = target.dir + "/second.mp4";
        for (const std::string& file : {first, second}) fs::copy_file(hostile::longMovie(), file);
        // The long save's output; six seconds of each file, the second's
        // pictures or its sound.
        engine::Timeline t = longSave(first);
        t.clear();
        t.addVideoClip(first, 0, 6, engine::ResizeMode::Stretch);
        t.addVideoClip(side == "pictures" ? second : first, 6, 12, engine::ResizeMode::Stretch);
        t.addAudioClip(first, 0, 6);
        t.addAudioClip(side == "sound" ? second : first, 6, 12);
        WatchedSave save;
        ASSERT_TRUE(save.start(t, target.path, 10));
        ASSERT_TRUE(save.waitHeld());
        std::this_thread::sleep_for(20ms);  // a new modification time on coarse clocks too
        {
            std::fstream file(second, std::ios::in | std::ios::out | std::ios::binary);
            file << std::string(fs::file_size(second), '\0');
        }
        save.release();
        ASSERT_TRUE(save.waitEnd());
        EXPECT_EQ(save.error, "Cannot read " + second +
                                  ": it changed while it was being read (it was overwritten); save again once "
                                  "nothing writes to it");
        EXPECT_EQ(fixtures::readFile(target.path), target.earlier);
    }
}

// Pictures and sound from two files, one of them cut short while it is
// read: the side reading it fails first, and the save fails with its reason
// (not with the "cannot write" the other side meets next) and without
// waiting on the other; the earlier movie stays. One clip whose sound lasts
// the whole movie, so both files are still being read at the hold.
TEST(MidSave, PictureOrSoundFileCutShortFailsWithItsName) {
    for (const std::string cut : {"sound", "pictures"}) {
        SCOPED_TRACE(cut);
        Target target("cut-" + cut);
        const std::string pictures = target.dir + "/pictures.mp4", sound = target.dir + "/sound.mp4";
        fs::copy_file(hostile::longMovie(), pictures);
        fs::copy_file(hostile::longMovie(), sound);
        engine::Timeline t;
        t.output.width = 640;
        t.output.height = 480;
        t.output.frameRate = 25;
        t.addVideoClip(pictures, 0, 12, engine::ResizeMode::Stretch);
        t.addAudioClip(sound, 0, 12);
        WatchedSave save;
        ASSERT_TRUE(save.start(t, target.path, 10));
        ASSERT_TRUE(save.waitHeld());
        const std::string victim = cut == "sound" ? sound : pictures;
        fs::resize_file(victim, fs::file_size(victim) / 10);
        save.release();
        ASSERT_TRUE(save.waitEnd());
        EXPECT_EQ(save.completions, 1);
        EXPECT_EQ(save.error, "Cannot read " + victim +
                                  ": it changed while it was being read (it is shorter now); save again once "
                                  "nothing writes to it");
        EXPECT_EQ(fixtures::readFile(target.path), target.earlier);
    }
}

// Two saves in a row to the same target, and a save right after a cancelled
// one: each runs on its own and the last one's movie is in place.
TEST(MidSave, SavesBackToBackAndAfterACancel) {
    Target target("again");
    engine::Timeline t;
    t.output.width = 96;
    t.output.height = 64;
    t.output.frameRate = 25;
    ASSERT_TRUE(t.addVideoClip(hostile::goodMovie(), 0, 1, engine::ResizeMode::Fit));
    engine::SaveJob job;
    for (int round = 0; round < 2; ++round) {
        WatchedSave save;
        ASSERT_TRUE(save.start(t, target.path));
        ASSERT_TRUE(save.waitEnd());
        EXPECT_EQ(save.error, "");
        EXPECT_EQ(save.completions, 1);
    }
    WatchedSave cancelled;
    ASSERT_TRUE(cancelled.start(longSave(hostile::longMovie()), target.path));
    cancelled.job.stop();
    WatchedSave after;
    ASSERT_TRUE(after.start(t, target.path));
    ASSERT_TRUE(after.waitEnd());
    EXPECT_EQ(after.error, "");
    EXPECT_EQ(cancelled.completions, 0);
    EXPECT_EQ(fixtures::probe(target.path, true)["stream.0.nb_read_frames"], "25");
    EXPECT_EQ(fixtures::folderEntries(target.dir), std::vector<std::string>{"movie.avi"});
}

}  // namespace
