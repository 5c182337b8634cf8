// splicora-join-merge: every command of splicora-join, with the whole
// engine loaded. splicora-join hands merges and the transition list here.
#include "ExitStatus.h"
#include "JoinCommand.h"
#include "JoinOptions.h"
#include "ProbeCommand.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Runs one command and turns every thrown error into an outcome, so main never sees an exception:
// a usage error gets kExitUsage, any other error kExitFailed, each with its message.
cli::Outcome run(const std::vector<std::string>& args) {
    try {
        const cli::ParsedCommand parsed = cli::parseCommandLine(args);
        if (parsed.command == cli::Command::Help) {
            std::fputs(cli::usageText(), stdout);
            return {};
        }
        if (parsed.command == cli::Command::Version) {
            std::fputs(cli::versionText(), stdout);
            return {};
        }
        if (parsed.command == cli::Command::Probe) return cli::runProbe(parsed.probePath);
        if (parsed.command == cli::Command::ListTransitions) return cli::runListTransitions();
        // Any command not answered above is a merge, run with the parsed join options.
        return cli::runJoin(parsed.join);
    } catch (const cli::UsageError& e) {
        return {cli::kExitUsage, e.what()};
    } catch (const std::exception& e) {
        return {cli::kExitFailed, e.what()};
    }
}

}  // namespace

int main(int argc, char** argv) {
    cli::quietLibraryMessages();
    // Skips the program name; the value finish returns is the process's exit status.
    return cli::finish(run(std::vector<std::string>(argv + 1, argv + argc)));
}
