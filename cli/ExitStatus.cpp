#include "ExitStatus.h"

#include <cstdio>

namespace cli {

int reportFailure(int status, std::string message) {
    for (char& c : message)
        if (c == '\n' || c == '\r') c = ' ';
    while (!message.empty() && message.back() == ' ') message.pop_back();
    std::fprintf(stderr, "splicora-join: %s\n", message.c_str());
    return status;
}

}  // namespace cli
