#include "app/TerminationSignals.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A signal handler can reach nothing but statics; these are the only ones.
std::atomic<int> g_signalFd{-1};
std::atomic<int> g_firstSignal{0};

extern "C" void noteSignal(int signal) {
    const int saved = errno;
    int none = 0;
    g_firstSignal.compare_exchange_strong(none, signal);
    const int fd = g_signalFd.load();
    if (fd >= 0) {
        const char code = 's';
        [[maybe_unused]] ssize_t n = write(fd, &code, 1);
    }
    errno = saved;
}

}  // namespace

const std::vector<int>& TerminationSignals::handled() {
    static const std::vector<int> list = {SIGTERM, SIGHUP, SIGINT};
    return list;
}

TerminationSignals::TerminationSignals() {
    g_firstSignal.store(0);
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;  // signals keep their default then
    g_signalFd.store(fds_[1]);
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char drained[64];
        while (read(fds_[0], drained, sizeof drained) > 0) {}
        if (!closer_.isActive()) closer_.start();
        closeTopModalWindow();
    });
    closer_.setInterval(50);
    QObject::connect(&closer_, &QTimer::timeout, [this] { closeTopModalWindow(); });
    for (int signal : handled()) {
        struct sigaction current {};
        // A signal ignored from the start (nohup) stays ignored.
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = noteSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction before {};
        if (sigaction(signal, &action, &before) == 0) previous_.emplace_back(signal, before);
    }
}

TerminationSignals::~TerminationSignals() {
    for (const auto& [signal, before] : previous_) sigaction(signal, &before, nullptr);
    g_signalFd.store(-1);
    notifier_.reset();
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
}

int TerminationSignals::received() const { return g_firstSignal.load(); }

// One modal window a tick, from the top: each closes as its close box
// would (a dialog's Cancel), and the code that opened it runs on, as after
// a user's close, before the next one goes. A window that refuses to close
// twice in a row is rejected.
void TerminationSignals::closeTopModalWindow() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
        closer_.stop();
        return;
    }
    const QVariant tries = modal->property("splicoraCloseTries");
    const int attempt = tries.isValid() ? tries.toInt() + 1 : 0;
    modal->setProperty("splicoraCloseTries", attempt);
    if (attempt >= 2) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        else modal->hide();
        return;
    }
    modal->close();
}

void TerminationSignals::endBySignalReceived() {
    const int signal = received();
    if (signal == 0) return;
    for (const auto& [s, before] : previous_) sigaction(s, &before, nullptr);
    previous_.clear();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}
