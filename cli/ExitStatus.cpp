/*
 * Turns a command's Outcome into the process exit status, printing a failure as one stderr line,
 * and quiets library logging unless the environment asks to keep it.
 */
#include "ExitStatus.h"

#include "engine/LibraryLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

int finish(Outcome outcome) {
    if (outcome.status == kExitDone) return kExitDone;
    std::string& message = outcome.message;
    // Line breaks become spaces and trailing spaces are dropped, so a message made only of
    // newlines prints "failed".
    for (char& c : message)
        if (c == '\n' || c == '\r') c = ' ';
    while (!message.empty() && message.back() == ' ') message.pop_back();
    if (message.empty()) message = "failed";
    std::fprintf(stderr, "splicora-join: %s\n", message.c_str());
    return outcome.status;
}

void quietLibraryMessages() {
    const char* keep = std::getenv("SPLICORA_JOIN_LOG");
    if (keep && *keep && std::strcmp(keep, "0") != 0) return;
    engine::quietLibraryLog();
}

}  // namespace cli
