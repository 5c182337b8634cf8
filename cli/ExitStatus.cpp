#include "ExitStatus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace cli {

int finish(Outcome outcome) {
    if (outcome.status == kExitDone) return kExitDone;
    std::string& message = outcome.message;
    for (char& c : message)
        if (c == '\n' || c == '\r') c = ' ';
    while (!message.empty() && message.back() == ' ') message.pop_back();
    if (message.empty()) message = "failed";
    std::fprintf(stderr, "splicora-join: %s\n", message.c_str());
    return outcome.status;
}

QuietStderr::QuietStderr() {
    const char* keep = std::getenv("SPLICORA_JOIN_LOG");
    if (keep && std::strcmp(keep, "0") != 0 && *keep) return;
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    std::fflush(stderr);
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0) dup2(null, STDERR_FILENO);
    close(null);
}

QuietStderr::~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
}

}  // namespace cli
