#include "EventPipe.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace cli {
namespace {

// A signal handler can reach nothing but statics; these are the only ones.
std::atomic<int> g_interruptFd{-1};
std::atomic<int> g_firstSignal{0};

extern "C" void postInterrupt(int signal) {
    const int saved = errno;
    int none = 0;
    g_firstSignal.compare_exchange_strong(none, signal);
    const int fd = g_interruptFd.load();
    if (fd >= 0) {
        const char code = SaveSignals::kInterrupt;
        [[maybe_unused]] ssize_t n = write(fd, &code, 1);
    }
    errno = saved;
}

}  // namespace

EventPipe::EventPipe() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
}

EventPipe::~EventPipe() {
    close(fds_[0]);
    close(fds_[1]);
}

void EventPipe::post(char code) const noexcept { [[maybe_unused]] ssize_t n = write(fds_[1], &code, 1); }

std::string EventPipe::wait(int timeoutMs) const {
    pollfd readable{fds_[0], POLLIN, 0};
    if (poll(&readable, 1, timeoutMs) <= 0) return {};
    std::string codes;
    char buffer[64];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) codes.append(buffer, static_cast<size_t>(n));
    return codes;
}

const std::vector<int>& SaveSignals::cancelling() {
    // Every signal whose default ends the process and that comes from outside
    // (a closed terminal, kill, a timer, a CPU limit). Faults such as SIGSEGV
    // keep their default, so a crash still shows as one.
    static const std::vector<int> signals = [] {
        std::vector<int> list = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,  SIGALRM,
                                 SIGVTALRM, SIGPROF, SIGIO,   SIGXCPU, SIGPWR,  SIGSTKFLT};
        for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) list.push_back(s);
        return list;
    }();
    return signals;
}

struct SaveSignals::Saved {
    std::vector<std::pair<int, struct sigaction>> dispositions;
};

SaveSignals::SaveSignals(const EventPipe& pipe) : saved_(std::make_unique<Saved>()) {
    g_firstSignal.store(0);
    g_interruptFd.store(pipe.writeEnd());
    auto install = [this](int signal, void (*handler)(int)) {
        struct sigaction current {};
        // A signal ignored from the start (nohup) stays ignored.
        if (handler != SIG_IGN && sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous {};
        if (sigaction(signal, &action, &previous) == 0) saved_->dispositions.emplace_back(signal, previous);
    };
    for (int signal : cancelling()) install(signal, postInterrupt);
    install(SIGPIPE, SIG_IGN);
    install(SIGXFSZ, SIG_IGN);
}

SaveSignals::~SaveSignals() {
    for (const auto& [signal, previous] : saved_->dispositions) sigaction(signal, &previous, nullptr);
    g_interruptFd.store(-1);
}

int SaveSignals::received() const { return g_firstSignal.load(); }

}  // namespace cli
