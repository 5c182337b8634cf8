// The encoded stretches of a smart save, made ahead on their own thread:
// what goes wrong there reaches the reader as it was thrown, and a reader
// that leaves early or a stopped save never waits on the thread.
#include "Fixtures.h"
#include "engine/Timeline.h"
#include "output/OutputProfile.h"
#include "smart/SeamError.h"
#include "smart/StretchAhead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct OneClip {
    engine::Timeline timeline;
    engine::OutputProfile profile;
    engine::StretchSettings settings{0, "high", 0, true};

    OneClip() {
        timeline.output.width = 160;
        timeline.output.height = 120;
        timeline.output.frameRate = 25;
        EXPECT_TRUE(timeline.addVideoClip(fixtures::videoWithSound(4.0), 0, 4, engine::ResizeMode::Stretch));
        profile = engine::chooseProfile("x.mp4", timeline.output);
    }
    std::unique_ptr<engine::StretchEncoder> encoder() const {
        return std::make_unique<engine::StretchEncoder>(profile, settings, "x.mp4");
    }
};

// Reads one stretch to its end; the pictures its packets show.
std::set<int64_t> readStretch(engine::StretchAhead& ahead) {
    std::set<int64_t> shown;
    while (engine::PacketPtr p = ahead.next()) shown.insert(p->pts);
    return shown;
}

TEST(StretchAhead, StretchesComeInOrderAndAFailureKeepsItsType) {
    OneClip s;
    int made = 0;
    engine::StretchAhead ahead(
        {{10, 30}, {40, 45}, {60, 70}}, s.timeline, s.profile, s.encoder(),
        [&] {
            // The third stretch's encoder cannot join the others.
            if (++made == 2) throw engine::SeamError("the encoder's parameter sets changed between stretches");
            return s.encoder();
        },
        nullptr);
    std::set<int64_t> all20, all5;
    for (int64_t i = 0; i < 20; ++i) all20.insert(i);
    for (int64_t i = 0; i < 5; ++i) all5.insert(i);
    EXPECT_EQ(readStretch(ahead), all20);
    EXPECT_EQ(readStretch(ahead), all5);
    // A SeamError, not only an EngineError: the save renders the movie whole instead.
    EXPECT_THROW(ahead.next(), engine::SeamError);
}

TEST(StretchAhead, ReaderLeavingOrSaveStoppingNeverWaits) {
    OneClip s;
    // Room for one packet only: the thread soon waits for the reader.
    {
        std::optional<engine::StretchAhead> ahead;
        ahead.emplace(
            std::vector<engine::StretchSpan>{{0, 100}}, s.timeline, s.profile, s.encoder(), [&] { return s.encoder(); },
            nullptr, 1);
        ASSERT_TRUE(ahead->next());
        std::this_thread::sleep_for(200ms);
        auto left = std::async(std::launch::async, [&] { ahead.reset(); });
        if (left.wait_for(30s) != std::future_status::ready) {
            // Nothing can unstick it: end the run rather than hang.
            std::fprintf(stderr, "the stretch thread still waits for a reader that has gone\n");
            std::abort();
        }
    }
    // A stop raised while it encodes reaches the reader as "Stopped".
    engine::AbortFlag abort;
    engine::StretchAhead ahead(
        {{0, 100}}, s.timeline, s.profile, s.encoder(), [&] { return s.encoder(); }, &abort, 1);
    ASSERT_TRUE(ahead.next());
    abort.raise();
    try {
        while (ahead.next()) {}
        ADD_FAILURE() << "the stretch ended as if nothing had stopped it";
    } catch (const engine::EngineError& e) {
        EXPECT_STREQ(e.what(), "Stopped");
    }
}

}  // namespace
