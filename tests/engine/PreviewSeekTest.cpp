// Seeks of a paused preview, as a position slider makes them, and the poster
// picture shown while nothing plays. The preview keeps its files open across
// seeks, so every seek must show the picture a fresh start at that time shows:
// forwards and backwards, inside a key picture's group and across groups,
// inside a transition. A burst of seeks shows pictures while it goes on.
#include "EngineTestSupport.h"
#include "engine/PosterFrame.h"
#include "engine/PreviewJob.h"
#include "engine/Transitions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

using namespace enginetest;

namespace {

constexpr double kRate = 25.0;

// Pictures the preview handed over, in order.
struct Window {
    std::mutex m;
    std::condition_variable changed;
    std::vector<std::shared_ptr<const engine::Picture>> shown;

    engine::PreviewCallbacks callbacks() {
        engine::PreviewCallbacks c;
        c.picture = [this](std::shared_ptr<const engine::Picture> p) {
            std::lock_guard<std::mutex> lock(m);
            shown.push_back(std::move(p));
            changed.notify_all();
        };
        return c;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m);
        return shown.size();
    }
    // The first picture at `pts` handed over from index `from` on; null after 10 s.
    std::shared_ptr<const engine::Picture> waitFor(double pts, size_t from) {
        std::unique_lock<std::mutex> lock(m);
        std::shared_ptr<const engine::Picture> found;
        changed.wait_for(lock, std::chrono::seconds(10), [&] {
            for (size_t i = from; i < shown.size() && !found; ++i)
                if (std::abs(shown[i]->pts - pts) < 0.5 / kRate) found = shown[i];
            return found != nullptr;
        });
        return found;
    }
};

// Two 4 s clips with a key picture every second, every picture different,
// joined by a wipe from 1 s before to 1 s after the cut.
engine::Timeline wipedClips() {
    const std::string args = "=s=160x120:r=25:d=4 -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p";
    const std::string a = fixtures::make("seek_a.mp4", "-f lavfi -i testsrc2" + args);
    const std::string b = fixtures::make("seek_b.mp4", "-f lavfi -i testsrc" + args);
    engine::Timeline t;
    t.output.width = 160;
    t.output.height = 120;
    t.output.frameRate = kRate;
    EXPECT_TRUE(t.addVideoClip(a, 0, 4, engine::ResizeMode::Stretch));
    EXPECT_TRUE(t.addVideoClip(b, 0, 4, engine::ResizeMode::Stretch));
    int wipe = -1;
    const auto& list = engine::transitionList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].xfadeName == "wipeleft") wipe = static_cast<int>(i);
    EXPECT_GE(wipe, 0);
    EXPECT_TRUE(t.addTransition(wipe, -1.0, 1.0));
    return t;
}

std::shared_ptr<const engine::Picture> poster(const engine::Timeline& t, double seconds, std::string* error = nullptr) {
    std::promise<std::pair<std::shared_ptr<const engine::Picture>, std::string>> made;
    engine::PosterFrame frame;
    frame.start(t, seconds, [&](std::shared_ptr<const engine::Picture> p, const std::string& e) {
        made.set_value({std::move(p), e});
    });
    auto result = made.get_future().get();
    if (error) *error = result.second;
    return result.first;
}

// Mean absolute difference between a 32-bit picture and an RGB24 one of the same size.
double difference(const engine::Picture& p, const std::vector<unsigned char>& rgb) {
    double sum = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* bgr = p.data.data() + y * p.stride + x * 4;
            const unsigned char* ref = rgb.data() + (y * p.width + x) * 3;
            sum += std::abs(bgr[2] - ref[0]) + std::abs(bgr[1] - ref[1]) + std::abs(bgr[0] - ref[2]);
        }
    return sum / (p.width * p.height * 3.0);
}

TEST(PreviewSeek, EverySeekShowsThePictureAFreshStartShows) {
    const engine::Timeline t = wipedClips();
    Window window;
    engine::PreviewJob job;
    ASSERT_TRUE(job.start(t, engine::makeMonotonicClock(), window.callbacks()));
    ASSERT_TRUE(window.waitFor(0.0, 0));
    job.pause();
    // Frame starts (the picture due is unambiguous): across groups, back
    // into an earlier group, forward and back inside one, into the wipe and
    // back inside it, past it and back to the start.
    const double places[] = {2.52, 0.44, 0.92, 0.6, 3.48, 3.12, 6.8, 4.4, 1.0, 0.0};
    for (double place : places) {
        SCOPED_TRACE("seek to " + std::to_string(place));
        const size_t before = window.count();
        ASSERT_TRUE(job.seek(place));
        const auto shown = window.waitFor(place, before);
        ASSERT_TRUE(shown) << "no picture for the seek";
        const auto fresh = poster(t, place);
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(shown->data == fresh->data) << "the seek shows another picture than a fresh start at that time";
    }
    job.stop();
}

// The poster against the ffmpeg program's own decode: nearer to the
// file's picture at that time than to its neighbours.
TEST(PreviewSeek, PosterIsThePictureDueAtItsTimeOrTheReason) {
    const engine::Timeline t = wipedClips();
    for (double place : {0.0, 0.44, 2.52}) {
        SCOPED_TRACE("poster at " + std::to_string(place));
        const auto picture = poster(t, place);
        ASSERT_TRUE(picture);
        EXPECT_NEAR(picture->pts, place, 1e-6);
        const std::string& a = t.videoClips()[0].path;
        const double due = difference(*picture, fixtures::frameRgb(a, place));
        EXPECT_LT(due, difference(*picture, fixtures::frameRgb(a, place + 1 / kRate)));
        if (place > 0) EXPECT_LT(due, difference(*picture, fixtures::frameRgb(a, place - 1 / kRate)));
    }
    // Past the end: the last picture, which is the second clip's.
    const auto last = poster(t, 100.0);
    ASSERT_TRUE(last);
    EXPECT_NEAR(last->pts, 8.0 - 1 / kRate, 1e-6);

    engine::Timeline gone = t;
    gone.clear();
    gone.output = t.output;
    ASSERT_TRUE(gone.addVideoClip(fixtures::make("seek_gone.mp4",
                                                 "-f lavfi -i testsrc2=s=160x120:r=25:d=1 "
                                                 "-c:v libx264 -preset ultrafast"),
                                  0, 1, engine::ResizeMode::Stretch));
    std::remove(gone.videoClips()[0].path.c_str());
    std::string error;
    EXPECT_FALSE(poster(gone, 0.0, &error));
    EXPECT_NE(error.find("seek_gone.mp4"), std::string::npos) << error;
}

// An odd output size: the poster (and the preview, which shares its rule)
// shows the picture size the saved movie has, as ffprobe reads it.
TEST(PreviewSeek, AnOddOutputSizeShowsThePictureSizeASaveWrites) {
    engine::Timeline t = wipedClips();
    t.output.width = 161;
    t.output.height = 119;
    const std::string movie = fixtures::tempDir() + "/odd_size.mp4";
    ASSERT_EQ(saveAndWait(t, movie).error, "");
    auto facts = fixtures::probe(movie);
    const auto picture = poster(t, 1.0);
    ASSERT_TRUE(picture);
    EXPECT_EQ(std::to_string(picture->width), streamField(facts, "video", "width"));
    EXPECT_EQ(std::to_string(picture->height), streamField(facts, "video", "height"));
}

// A slider dragged faster than pictures can be made: pictures keep coming
// while the seeks do (a seek waits for the one before it to show, and only
// the newest waiting one is made), and the last place shows in the end.
// Large pictures and one key picture in 4 s make every seek's picture cost
// many decoded pictures, far longer than the 5 ms between two seeks.
TEST(PreviewSeek, ABurstOfSeeksShowsPicturesAsItGoesAndEndsOnTheLast) {
    engine::Timeline t;
    t.output.width = 320;
    t.output.height = 180;
    t.output.frameRate = kRate;
    ASSERT_TRUE(t.addVideoClip(fixtures::make("seek_long_group.mp4",
                                              "-f lavfi -i testsrc2=s=1280x720:r=25:d=4 "
                                              "-c:v libx264 -preset ultrafast -g 100 -pix_fmt yuv420p"),
                               0, 4, engine::ResizeMode::Stretch));
    Window window;
    engine::PreviewJob job;
    ASSERT_TRUE(job.start(t, engine::makeMonotonicClock(), window.callbacks()));
    ASSERT_TRUE(window.waitFor(0.0, 0));
    job.pause();
    const size_t before = window.count();
    // A seek every 5 ms, to places far from the key picture, until three pictures came (or 20 s).
    double place = 2.0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t seeks = 0;
    while (window.count() < before + 3 && std::chrono::steady_clock::now() < deadline) {
        place = 2.0 + std::fmod(place - 2.0 + 0.36, 1.9);
        ASSERT_TRUE(job.seek(place));
        ++seeks;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(window.count(), before + 3) << "no pictures while the seeks went on (" << seeks << " seeks)";
    const double last = std::floor(place * kRate + 1e-6) / kRate;
    EXPECT_TRUE(window.waitFor(last, before)) << "the last place never showed";
    job.stop();
}

}  // namespace
