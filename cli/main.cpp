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

int main(int argc, char** argv) {
    try {
        const cli::ParsedCommand parsed = cli::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        switch (parsed.command) {
        case cli::Command::Help:
            std::fputs(cli::usageText(), stdout);
            return cli::kExitDone;
        case cli::Command::Probe:
            return cli::runProbe(parsed.probePath);
        case cli::Command::ListTransitions:
            return cli::runListTransitions();
        case cli::Command::Join:
            return cli::runJoin(parsed.join);
        }
    } catch (const cli::UsageError& e) {
        return cli::reportFailure(cli::kExitUsage, e.what());
    } catch (const std::exception& e) {
        return cli::reportFailure(cli::kExitFailed, e.what());
    }
    return cli::kExitFailed;
}
