// The sound of a save on its own thread, when the pictures never come: it
// must not wait on the muxer for ever.
#include "Fixtures.h"
#include "engine/Timeline.h"
#include "output/MovieWriter.h"
#include "output/OutputProfile.h"
#include "output/SoundWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The picture side gave up (failed or stopped) before writing a picture,
// while the unpaced sound has filled the muxer's queue for the sound and
// waits there for pictures: ending the worker gives the movie up and returns.
// A worker that only asked its thread to stop would wait with it for ever.
TEST(SoundWorker, EndedWithoutPicturesReturnsInsteadOfWaitingOnTheMuxer) {
    for (const std::string ext : {"avi", "mov"}) {
        SCOPED_TRACE(ext);
        engine::Timeline t;
        t.output.width = 160;
        t.output.height = 120;
        t.output.frameRate = 25;
        ASSERT_TRUE(t.addAudioClip(fixtures::soundOnly(20.0), 0, 20));
        const std::string file = fixtures::tempDir() + "/sound-worker." + ext;
        engine::MovieWriter writer(file, file, engine::chooseProfile(file, t.output), nullptr);
        std::optional<engine::SoundWorker> sound;
        sound.emplace(t, writer, 20.0, nullptr);
        // Time for the sound to fill its queue (a few dozen packets); a
        // shorter wait only makes the test weaker, never wrong.
        std::this_thread::sleep_for(500ms);
        auto ended = std::async(std::launch::async, [&] { sound.reset(); });
        const bool returned = ended.wait_for(60s) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the sound thread still waits on the muxer";
        if (!returned) writer.abandon();  // unstick it, so the test ends
        ended.wait();
    }
}

}  // namespace
