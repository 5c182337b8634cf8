// How splicora-join ends: its exit codes and the one line on stderr that
// every failure gets.
#pragma once

#include <string>

namespace cli {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;  // as a shell reports a job ended by SIGINT

// Prints "splicora-join: <message>" as one line on stderr; returns status.
int reportFailure(int status, std::string message);

}  // namespace cli
