#include "EventPipe.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace cli {
namespace {

// A signal handler can reach nothing but statics; this is the only one.
std::atomic<int> g_interruptFd{-1};

extern "C" void postInterrupt(int) {
    const int saved = errno;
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

void EventPipe::post(char code) const noexcept {
    [[maybe_unused]] ssize_t n = write(fds_[1], &code, 1);
}

std::string EventPipe::wait(int timeoutMs) const {
    pollfd readable{fds_[0], POLLIN, 0};
    if (poll(&readable, 1, timeoutMs) <= 0) return {};
    std::string codes;
    char buffer[64];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) codes.append(buffer, static_cast<size_t>(n));
    return codes;
}

struct SaveSignals::Saved {
    struct sigaction interrupt {};
    struct sigaction terminate {};
    struct sigaction brokenPipe {};
    struct sigaction fileTooLarge {};
};

SaveSignals::SaveSignals(const EventPipe& pipe) : saved_(std::make_unique<Saved>()) {
    g_interruptFd.store(pipe.writeEnd());
    struct sigaction post {};
    post.sa_handler = postInterrupt;
    sigemptyset(&post.sa_mask);
    post.sa_flags = SA_RESTART;
    sigaction(SIGINT, &post, &saved_->interrupt);
    sigaction(SIGTERM, &post, &saved_->terminate);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_->brokenPipe);
    sigaction(SIGXFSZ, &ignore, &saved_->fileTooLarge);
}

SaveSignals::~SaveSignals() {
    sigaction(SIGINT, &saved_->interrupt, nullptr);
    sigaction(SIGTERM, &saved_->terminate, nullptr);
    sigaction(SIGPIPE, &saved_->brokenPipe, nullptr);
    sigaction(SIGXFSZ, &saved_->fileTooLarge, nullptr);
    g_interruptFd.store(-1);
}

}  // namespace cli
