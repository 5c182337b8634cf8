#include "JoinCommand.h"

#include "EventPipe.h"
#include "ExitStatus.h"
#include "JoinPlan.h"
#include "ProgressDisplay.h"

#include "engine/Probe.h"
#include "engine/SaveJob.h"
#include "engine/Transitions.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace cli {
namespace {

// What the save's worker thread hands to the main thread.
struct SaveOutcome {
    std::atomic<int> percent{0};
    std::mutex lock;
    std::optional<std::string> error;             // guarded by lock; set on completion, empty on success
    std::vector<std::vector<std::string>> paths;  // guarded by lock; reports not yet printed
};

}  // namespace

Outcome runListTransitions() {
    const auto& list = engine::transitionList();
    for (size_t i = 0; i < list.size(); ++i)
        std::printf("%zu\t%s\t%s\n", i, list[i].name.c_str(), list[i].xfadeName.c_str());
    return {};
}

Outcome runJoin(const JoinOptions& options) {
    const JoinPlan plan = makePlan(options, engine::probeMedia, engine::transitionList());
    const engine::Timeline timeline = makeTimeline(plan);

    // Declared before the job: its callbacks point here, and the job's
    // destructor stops it before these go.
    EventPipe events;
    SaveSignals signals(events);
    SaveOutcome outcome;
    constexpr char kProgress = 'p', kComplete = 'c', kPaths = 'v';
    engine::SaveCallbacks callbacks;
    callbacks.progress = [&outcome, &events](double done, double total) {
        outcome.percent.store(total > 0 ? static_cast<int>(done * 100.0 / total) : 0);
        events.post(kProgress);
    };
    callbacks.paths = [&outcome, &events](const std::vector<std::string>& lines) {
        {
            std::lock_guard<std::mutex> hold(outcome.lock);
            outcome.paths.push_back(lines);
        }
        events.post(kPaths);
    };
    callbacks.complete = [&outcome, &events](const std::string& error) {
        {
            std::lock_guard<std::mutex> hold(outcome.lock);
            outcome.error = error;
        }
        events.post(kComplete);
    };

    const std::string problem = engine::SaveJob::check(timeline, plan.output);
    if (!problem.empty()) return {kExitFailed, problem};

    engine::SaveJob job;
    if (!job.start(timeline, plan.output, callbacks)) return {kExitFailed, job.lastError()};

    ProgressDisplay display(stdout, isatty(STDOUT_FILENO) == 1);
    // One line per clip saying how its pictures come into the movie, as
    // the save decides (again if it has to change its mind).
    auto printPaths = [&](const std::vector<std::vector<std::string>>& reports) {
        for (const auto& lines : reports) {
            display.finish();
            for (size_t k = 0; k < lines.size() && k < plan.video.size(); ++k)
                std::printf("%s: %s\n", plan.video[k].label.c_str(), lines[k].c_str());
        }
        std::fflush(stdout);
    };
    std::string error;
    for (;;) {
        const std::string codes = events.wait(250);
        {
            std::lock_guard<std::mutex> hold(outcome.lock);
            printPaths(outcome.paths);
            outcome.paths.clear();
            if (outcome.error) {  // a finished save wins over a late Ctrl-C
                error = *outcome.error;
                break;
            }
        }
        if (codes.find(SaveSignals::kInterrupt) != std::string::npos) {
            job.stop();
            display.finish();
            const int signal = signals.received();
            const char* name = signal > 0 ? sigabbrev_np(signal) : nullptr;
            // As a shell reports a job ended by that signal: 128 + its number.
            return {signal > 0 ? 128 + signal : kExitCancelled,
                    std::string("cancelled") + (name ? std::string(" by SIG") + name : std::string()) +
                        "; nothing was written to " + plan.output};
        }
        display.show(outcome.percent.load());
    }
    if (error.empty()) display.show(100);
    display.finish();
    if (!error.empty()) return {kExitFailed, error};
    return {};
}

}  // namespace cli
