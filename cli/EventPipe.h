// Wakes the main thread from a signal handler or a worker thread: a
// self-pipe that carries one-byte event codes.
#pragma once

#include <memory>
#include <string>

namespace cli {

class EventPipe {
public:
    EventPipe();  // throws std::system_error when no pipe can be made
    ~EventPipe();
    EventPipe(const EventPipe&) = delete;
    EventPipe& operator=(const EventPipe&) = delete;

    // Async-signal-safe and callable from any thread. A full pipe drops the
    // byte: the reader is already due to wake.
    void post(char code) const noexcept;

    // Waits up to timeoutMs for events; returns the codes that arrived
    // (empty on timeout).
    std::string wait(int timeoutMs) const;

    int writeEnd() const { return fds_[1]; }

private:
    int fds_[2] = {-1, -1};
};

// While alive, SIGINT and SIGTERM post 'i' to the pipe instead of killing
// the process, and SIGPIPE is ignored so that a reader of the progress that
// goes away cannot kill a save midway; the previous handlers come back on
// destruction. One at a time.
class InterruptCatcher {
public:
    explicit InterruptCatcher(const EventPipe& pipe);
    ~InterruptCatcher();
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

    static constexpr char kInterrupt = 'i';

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;  // the handlers to put back
};

}  // namespace cli
