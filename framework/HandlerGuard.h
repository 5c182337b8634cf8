// The boundary of every handler the framework calls (commands, messages,
// control events, dialog initialisation): a failed automation call ends the
// handler there and the user sees one message box with the error's text.
#pragma once

#include <functional>

namespace fw {

class HandlerGuard {
public:
    // Runs `handler`; answers false when it ended with an error that was shown.
    static bool run(const std::function<void()>& handler);
};

}  // namespace fw
