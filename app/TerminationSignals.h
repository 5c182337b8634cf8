// SIGTERM, SIGHUP and SIGINT sent to the program (a logout, a closed
// terminal, kill, Ctrl-C where it was started) are handled like the user
// closing its windows: every modal window is closed from the top, so a
// merge in progress is cancelled by its progress dialog (the temporary file
// removed, an earlier file kept) and the main window ends the program.
// The handler only writes to a pipe; the closing runs on the GUI thread.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <memory>
#include <vector>

class TerminationSignals {
public:
    TerminationSignals();   // needs the application object; one at a time
    ~TerminationSignals();  // puts the previous dispositions back
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The first of the signals that arrived, or 0.
    int received() const;

    // After the windows have closed: ends the process by that signal with
    // its default action, so the parent sees how it ended. Returns when
    // no signal arrived.
    void endBySignalReceived();

    static const std::vector<int>& handled();

private:
    void closeTopModalWindow();

    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer closer_;
    std::vector<std::pair<int, struct sigaction>> previous_;
};
