// Every hostile input through the engine's entry points: probe, adding a
// clip to either track, preview and save. A case either works (and the
// output shows it) or is refused with a reason that names the file; none
// crashes or blocks.
#include "HostileMedia.h"

#include "Fixtures.h"
#include "QuietEngineLog.h"
#include "engine/EngineError.h"
#include "engine/PreviewJob.h"
#include "engine/Probe.h"
#include "engine/SaveJob.h"
#include "engine/Timeline.h"
#include "input/LocalInput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Where a refused case is stopped: at the probe (and so at every Add), at
// the Add to the picture track, or when its pictures are decoded (preview
// and save end with the reason).
enum class Stage { Probe, Add, Decode };

struct Expectation {
    std::string name;
    std::string refusal;  // empty: works; else a part of the reason
    int width = 0;        // probe's upright size when it works (0: not checked)
    int height = 0;
    Stage stage = Stage::Probe;
};

// Works: plays what it has. Refused: why.
const std::vector<Expectation> kExpected = {
    {"empty_file", "not a movie, sound or picture"},
    {"text_named_mp4", "not a movie, sound or picture"},
    {"cut_at_10_percent", "", 160, 120},  // index at the front: the first pictures, then the last one holds
    {"cut_at_90_percent", "", 160, 120},
    {"mp4_without_index", "not a movie, sound or picture"},
    {"bytes_overwritten", "", 160, 120},  // damaged pictures are skipped, the last good one holds
    {"header_only_avi", "not a movie, sound or picture"},
    {"one_by_one", "", 1, 1},
    {"uhd_4096x2160", "", 4096, 2160},
    {"odd_641x361", "", 641, 361},
    {"video_without_sound", "", 160, 120},  // silence in the sound track
    {"sound_only", ""},                     // refused in the picture track only
    {"three_milliseconds", "", 160, 120},   // its one picture holds
    {"variable_frame_rate", "", 160, 120},
    {"rotation_metadata", "", 120, 160},
    {"surround_5_1", "", 160, 120},  // mixed down to stereo
    {"chroma_444", "", 160, 120},
    {"ten_bit", "", 160, 120},
    {"video_not_first_stream", "", 160, 120},
    {"spaces_and_non_ascii_name", "", 160, 120},
    {"symlink", "", 160, 120},
    {"directory_named_mp4", "not a regular file"},
    {"named_pipe", "not a regular file"},
    {"unreadable", "", 160, 120},  // readable here; HostileEngine.UnreadableFile drops the right to read
    {"name_file_colon", "", 160, 120},
    {"name_concat_colon", "", 160, 120},
    {"concat_of_existing_files", "No such file"},
    {"name_leading_dash", "", 160, 120},
    {"oversized_header_y4m", "its header is not usable"},    // the demuxer itself refuses the size
    {"oversized_header_png", "picture size not supported"},  // the probe decodes a still's picture
    {"oversized_header_mkv", "picture size 20000 x 20000 is not supported", 20000, 20000, Stage::Add},
    {"sparse_4gib_zeros", "not a movie, sound or picture"},
};

// Preview to the natural end; the pictures shown and the reported error.
struct PreviewResult {
    bool ended = false;
    int pictures = 0;
    std::string error;
};

PreviewResult previewToEnd(const engine::Timeline& t) {
    engine::PreviewJob job;
    std::promise<std::string> done;
    std::atomic<int> pictures{0};
    engine::PreviewCallbacks callbacks;
    callbacks.picture = [&](std::shared_ptr<const engine::Picture> p) {
        if (p && p->width == t.output.width && p->height == t.output.height) ++pictures;
    };
    callbacks.complete = [&](const std::string& error) { done.set_value(error); };
    job.start(t, engine::makeMonotonicClock(), callbacks);
    auto future = done.get_future();
    PreviewResult r;
    r.ended = future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    job.stop();
    r.pictures = pictures;
    if (r.ended) r.error = future.get();
    return r;
}

std::string saveToEnd(const engine::Timeline& t, const std::string& path) {
    engine::SaveJob job;
    std::promise<std::string> done;
    engine::SaveCallbacks callbacks;
    callbacks.complete = [&](const std::string& error) { done.set_value(error); };
    if (!job.start(t, path, callbacks)) return "refused: " + job.lastError();
    auto future = done.get_future();
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return "no end";
    return future.get();
}

engine::Timeline smallOutput() {
    engine::Timeline t;
    t.output.width = 96;
    t.output.height = 64;
    t.output.frameRate = 25;
    return t;
}

class HostileEngine : public testing::TestWithParam<Expectation> {};

TEST_P(HostileEngine, WorksOrIsRefusedByNameAtEveryEntryPoint) {
    Expectation expected = GetParam();
    const hostile::Case& c = hostile::find(expected.name);
    if (c.name == "unreadable" && access(c.path.c_str(), R_OK) != 0) expected.refusal = "Permission denied";
    const auto began = Clock::now();

    engine::Timeline t = smallOutput();
    if (!expected.refusal.empty() && expected.stage == Stage::Add) {
        EXPECT_EQ(engine::probeMedia(c.path).width, expected.width);
        EXPECT_FALSE(t.addVideoClip(c.path, 0, 0.2, engine::ResizeMode::Fit));
        EXPECT_EQ(t.lastRefusal(), "Cannot use " + c.path + ": its " + expected.refusal);
        EXPECT_TRUE(t.videoClips().empty());
        return;
    }
    if (!expected.refusal.empty() && expected.stage == Stage::Decode) {
        ASSERT_TRUE(t.addVideoClip(c.path, 0, 0.4, engine::ResizeMode::Fit)) << t.lastRefusal();
        const PreviewResult preview = previewToEnd(t);
        ASSERT_TRUE(preview.ended) << "the preview did not end";
        EXPECT_EQ(preview.error, "Cannot decode " + c.path + ": " + expected.refusal);
        const std::string out = fixtures::tempDir() + "/hostile-out-" + c.name + ".mkv";
        EXPECT_EQ(saveToEnd(t, out), "Cannot decode " + c.path + ": " + expected.refusal);
        EXPECT_FALSE(fs::exists(out));
        return;
    }
    if (!expected.refusal.empty()) {
        try {
            engine::probeMedia(c.path);
            ADD_FAILURE() << "probe accepted it";
        } catch (const engine::EngineError& e) {
            EXPECT_NE(std::string(e.what()).find(expected.refusal), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << "names the file: " << e.what();
        }
        EXPECT_FALSE(t.addVideoClip(c.path, 0, 0.4, engine::ResizeMode::Fit));
        EXPECT_NE(t.lastRefusal().find(expected.refusal), std::string::npos) << t.lastRefusal();
        EXPECT_FALSE(t.addAudioClip(c.path, 0, 0.4));
        EXPECT_NE(t.lastRefusal().find(c.path), std::string::npos) << t.lastRefusal();
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(15)) << "refusing took too long";
        return;
    }

    const engine::MediaInfo info = engine::probeMedia(c.path);
    if (expected.width) {
        EXPECT_EQ(info.width, expected.width);
        EXPECT_EQ(info.height, expected.height);
    }
    if (c.kind == hostile::Kind::Sound) {
        EXPECT_FALSE(t.addVideoClip(c.path, 0, 0.4, engine::ResizeMode::Fit));
        EXPECT_NE(t.lastRefusal().find("has no picture"), std::string::npos) << t.lastRefusal();
    } else {
        ASSERT_TRUE(t.addVideoClip(c.path, 0, 0.4, engine::ResizeMode::Fit)) << t.lastRefusal();
    }
    // Every file with sound that opens is accepted in the sound track; one
    // without is refused by name, and its slot plays silence.
    if (info.hasAudio) {
        ASSERT_TRUE(t.addAudioClip(c.path, 0, 0.4)) << t.lastRefusal();
    } else {
        EXPECT_FALSE(t.addAudioClip(c.path, 0, 0.4));
        EXPECT_EQ(t.lastRefusal(), c.path + " has no sound");
        EXPECT_FALSE(t.addAudioClip("", 0, 0.4));
    }

    const PreviewResult preview = previewToEnd(t);
    ASSERT_TRUE(preview.ended) << "the preview did not end";
    EXPECT_EQ(preview.error, "");
    EXPECT_GT(preview.pictures, 0);

    const std::string out = fixtures::tempDir() + "/hostile-out-" + c.name + ".mkv";
    ASSERT_EQ(saveToEnd(t, out), "");
    auto facts = fixtures::probe(out, true);
    EXPECT_EQ(facts["stream.0.codec_type"], "video");
    EXPECT_EQ(facts["stream.0.width"], "96");
    EXPECT_EQ(facts["stream.0.nb_read_frames"], "10");
    EXPECT_EQ(facts["stream.1.codec_type"], "audio");
    EXPECT_EQ(facts["stream.1.channels"], "2");
    fs::remove(out);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileEngine, testing::ValuesIn(kExpected),
                         [](const testing::TestParamInfo<Expectation>& info) { return info.param.name; });

TEST(HostileEngineTable, CoversEveryGeneratedCase) {
    for (const hostile::Case& c : hostile::cases()) {
        bool listed = false;
        for (const Expectation& e : kExpected) listed = listed || e.name == c.name;
        EXPECT_TRUE(listed) << c.name << " has no expected outcome";
    }
}

// A file the user may not read is refused with the system's reason. Tests
// run as root in CI, which reads anything: a child drops to "nobody".
TEST(HostileEngineFile, UnreadableFileIsRefusedWithTheReason) {
    const hostile::Case& c = hostile::find("unreadable");
    if (geteuid() == 0) {
        // nobody must reach the folder to be told no by the file itself.
        fs::permissions(fs::path(c.path).parent_path(), fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(fixtures::tempDir(), fs::perms::others_exec, fs::perm_options::add);
    }
    const fixtures::ChildReport child = fixtures::runInChild([&] {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
        std::string report;
        engine::Timeline t = smallOutput();
        try {
            engine::probeMedia(c.path);
            report = "accepted";
        } catch (const engine::EngineError& e) {
            report = e.what();
        }
        if (t.addVideoClip(c.path, 0, 0.4, engine::ResizeMode::Fit)) report += "|added";
        return report;
    });
    if (child.exitCode == 3) GTEST_SKIP() << "cannot drop root's rights here";
    const std::string& report = child.text;
    EXPECT_EQ(report, "Cannot open " + c.path + ": Permission denied");
}

// The target is one of the inputs: refused before any work, the input kept.
TEST(HostileEngineFile, SavingOverAnInputIsRefusedAndTheInputKept) {
    const std::string dir = fixtures::tempDir() + "/over-input";
    fs::create_directories(dir);
    const std::string input = dir + "/clip.mp4";
    fs::copy_file(hostile::goodMovie(), input, fs::copy_options::overwrite_existing);
    const auto size = fs::file_size(input);
    fs::create_symlink(input, dir + "/alias.mp4");
    for (const std::string& target : {input, dir + "/alias.mp4", dir + "/../over-input/clip.mp4"}) {
        engine::Timeline t = smallOutput();
        ASSERT_TRUE(t.addVideoClip(hostile::find("symlink").path, 0, 0.4, engine::ResizeMode::Fit));
        ASSERT_TRUE(t.addAudioClip(input, 0, 0.4));
        EXPECT_EQ(engine::SaveJob::check(t, target), "Cannot save " + target + ": it is one of the clips being joined");
        EXPECT_EQ(fs::file_size(input), size);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "no temporary file";
}

}  // namespace

namespace {

// Reading headers ends by the engine's own interrupt once its time is up,
// with a reason instead of a wait: here the time is up from the start.
TEST(HostileEngineFile, HeaderReadingEndsWhenItsTimeIsUp) {
    const engine::AbortFlag expired(std::chrono::steady_clock::duration::zero());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string path = hostile::goodMovie();
    try {
        engine::openLocalInput(path, &expired);
        ADD_FAILURE() << "opened although the time was up";
    } catch (const engine::EngineError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open " + path + ": reading it took too long");
    }
}

}  // namespace
