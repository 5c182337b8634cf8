// The lifecycle the save and the preview share: once stop() has begun no
// callback of the run starts (a callback in flight may post an event that
// the window would otherwise handle after stop() returned), and a stop()
// from a callback on the run's own thread returns instead of waiting for
// itself.
#include "common/JobLifecycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct TestRun : engine::JobRun {};
using TestJobs = engine::JobLifecycle<TestRun>;

void waitUntil(const std::atomic<bool>& flag) {
    while (!flag) std::this_thread::sleep_for(1ms);
}

TEST(JobLifecycle, NoCallbackStartsOnceStopHasBegun) {
    TestJobs jobs;
    auto run = std::make_shared<TestRun>();
    std::atomic<bool> inCallback{false}, release{false};
    std::atomic<int> lateCalls{0};
    jobs.begin(run, {}, [&] {
        run->thread = std::thread([&, run] {
            jobs.deliver(*run, [&] {
                inCallback = true;
                waitUntil(release);
            });
            // As a job's thread does: it goes on to its next report before it looks at the abort.
            jobs.deliver(*run, [&] { ++lateCalls; });
        });
    });
    waitUntil(inCallback);
    std::thread stopper([&] { jobs.stop(); });
    // stop() sets the stop flag, then raises the abort, then waits for the callback in flight.
    while (!run->abort.raised()) std::this_thread::sleep_for(1ms);
    release = true;
    stopper.join();
    EXPECT_EQ(lateCalls, 0);
    EXPECT_TRUE(run->stopped);
    EXPECT_FALSE(jobs.current());
}

TEST(JobLifecycle, StopFromACallbackOnTheRunsThreadReturns) {
    TestJobs jobs;
    auto run = std::make_shared<TestRun>();
    std::promise<void> threadEnded;
    std::future<void> ended = threadEnded.get_future();
    std::atomic<bool> stopReturned{false};
    jobs.begin(run, {}, [&] {
        run->thread = std::thread([&, run] {
            jobs.deliver(*run, [&] {
                jobs.stop();
                stopReturned = true;
            });
            threadEnded.set_value();
        });
    });
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready) << "stop() from a callback waited for its own thread";
    EXPECT_TRUE(stopReturned);
    EXPECT_FALSE(jobs.running());
    jobs.stop();  // harmless when idle
}

}  // namespace
