// splicora-join: the compose page's merge from a shell.
#include "EventPipe.h"
#include "JoinOptions.h"
#include "JoinPlan.h"
#include "ProgressDisplay.h"

#include "engine/EngineError.h"
#include "engine/Probe.h"
#include "engine/SaveJob.h"
#include "engine/Transitions.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;  // as a shell reports a job ended by SIGINT

// Every failure ends in exactly one line on stderr.
int fail(int status, std::string message) {
    for (char& c : message)
        if (c == '\n' || c == '\r') c = ' ';
    while (!message.empty() && message.back() == ' ') message.pop_back();
    std::fprintf(stderr, "splicora-join: %s\n", message.c_str());
    return status;
}

int listTransitions() {
    const auto& list = engine::transitionList();
    for (size_t i = 0; i < list.size(); ++i)
        std::printf("%zu\t%s\t%s\n", i, list[i].name.c_str(), list[i].xfadeName.c_str());
    return 0;
}

int probe(const std::string& path) {
    const engine::MediaInfo info = engine::probeMedia(path);
    std::printf("duration %.6g\nwidth %d\nheight %d\nframe_rate %.6g\n", info.duration, info.width,
                info.height, info.frameRate);
    return 0;
}

// State the save's worker thread hands to the main thread.
struct SaveOutcome {
    std::atomic<int> percent{0};
    std::mutex lock;
    std::optional<std::string> error;  // set once, on completion; empty text is success
};

int join(const cli::JoinOptions& options) {
    const cli::JoinPlan plan = cli::makePlan(options, engine::probeMedia, engine::transitionList());
    const engine::Timeline timeline = cli::makeTimeline(plan);

    // Declared before the job: its callbacks point here, and the job's
    // destructor stops it first.
    cli::EventPipe events;
    cli::InterruptCatcher interrupts(events);
    SaveOutcome outcome;
    constexpr char kProgress = 'p', kComplete = 'c';
    engine::SaveCallbacks callbacks;
    callbacks.progress = [&](double done, double total) {
        outcome.percent.store(total > 0 ? static_cast<int>(done * 100.0 / total) : 0);
        events.post(kProgress);
    };
    callbacks.complete = [&](const std::string& error) {
        {
            std::lock_guard<std::mutex> hold(outcome.lock);
            outcome.error = error;
        }
        events.post(kComplete);
    };

    engine::SaveJob job;
    if (!job.start(timeline, plan.output, callbacks)) return fail(kExitFailed, job.lastError());

    cli::ProgressDisplay display(stdout, isatty(STDOUT_FILENO) == 1);
    display.show(0);
    for (;;) {
        const std::string codes = events.wait(250);
        {
            std::lock_guard<std::mutex> hold(outcome.lock);
            if (outcome.error) break;  // a finished save wins over a late Ctrl-C
        }
        if (codes.find(cli::InterruptCatcher::kInterrupt) != std::string::npos) {
            job.stop();
            display.finish();
            return fail(kExitCancelled, "cancelled; " + plan.output + " was not written");
        }
        display.show(outcome.percent.load());
    }
    std::string error;
    {
        std::lock_guard<std::mutex> hold(outcome.lock);
        error = *outcome.error;
    }
    if (error.empty()) display.show(100);
    display.finish();
    if (!error.empty()) return fail(kExitFailed, error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const cli::ParsedCommand parsed = cli::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        switch (parsed.command) {
        case cli::Command::Help:
            std::fputs(cli::usageText(), stdout);
            return 0;
        case cli::Command::ListTransitions:
            return listTransitions();
        case cli::Command::Probe:
            return probe(parsed.probePath);
        case cli::Command::Join:
            return join(parsed.join);
        }
    } catch (const cli::UsageError& e) {
        return fail(kExitUsage, e.what());
    } catch (const std::exception& e) {
        return fail(kExitFailed, e.what());
    }
    return kExitFailed;
}
