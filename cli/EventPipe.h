// Wakes the main thread from a signal handler or a worker thread: a
// self-pipe that carries one-byte event codes.
#pragma once

#include <memory>
#include <string>
#include <vector>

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

// The signals of a running save, while alive: every signal that would end
// the process from outside (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, ...;
// see cancelling()) posts 'i' to the pipe instead, so the save is cancelled
// and its temporary file removed. SIGPIPE (a progress reader that went away)
// and SIGXFSZ (a file-size limit) are ignored, so the write fails with an
// error the save reports and cleans up after. The previous dispositions come
// back on destruction. One at a time.
class SaveSignals {
public:
    explicit SaveSignals(const EventPipe& pipe);
    ~SaveSignals();
    SaveSignals(const SaveSignals&) = delete;
    SaveSignals& operator=(const SaveSignals&) = delete;

    static constexpr char kInterrupt = 'i';

    // The first of them that arrived, or 0.
    int received() const;

    static const std::vector<int>& cancelling();

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;  // the dispositions to put back
};

}  // namespace cli
