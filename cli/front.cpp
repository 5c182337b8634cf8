// splicora-join: answers --help, --version and --probe itself and hands every other
// command to splicora-join-merge. Only the demuxing libraries are linked
// here, so a probe from a script does not pay for loading every encoder
// and filter library at start-up.
#include "ExitStatus.h"
#include "JoinOptions.h"
#include "ProbeCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Beside this program in the build tree; SPLICORA_MERGE_RELATIVE from it once installed.
std::string mergeProgram() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto dir = self.parent_path();
    for (const auto& candidate : {dir / "splicora-join-merge", dir / SPLICORA_MERGE_RELATIVE / "splicora-join-merge"})
        if (access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
    return {};
}

// The outcome when this program answers the command itself; nothing when
// the merge program has to.
std::optional<cli::Outcome> answerHere(const std::vector<std::string>& args) {
    try {
        const cli::ParsedCommand parsed = cli::parseCommandLine(args);
        if (parsed.command == cli::Command::Help) {
            std::fputs(cli::usageText(), stdout);
            return cli::Outcome{};
        }
        if (parsed.command == cli::Command::Version) {
            std::fputs(cli::versionText(), stdout);
            return cli::Outcome{};
        }
        if (parsed.command == cli::Command::Probe) {
            return cli::runProbe(parsed.probePath);
        }
        return std::nullopt;
    } catch (const cli::UsageError& e) {
        return cli::Outcome{cli::kExitUsage, e.what()};
    } catch (const std::exception& e) {
        return cli::Outcome{cli::kExitFailed, e.what()};
    }
}

}  // namespace

int main(int argc, char** argv) {
    cli::quietLibraryMessages();
    if (auto outcome = answerHere(std::vector<std::string>(argv + 1, argv + argc))) return cli::finish(*outcome);
    const std::string merge = mergeProgram();
    if (merge.empty())
        return cli::finish({cli::kExitFailed, "splicora-join-merge is not installed beside splicora-join"});
    argv[0] = const_cast<char*>(merge.c_str());
    execv(merge.c_str(), argv);
    return cli::finish({cli::kExitFailed, "cannot start " + merge + ": " + std::strerror(errno)});
}
