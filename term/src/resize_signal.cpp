#include "term/src/resize_signal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace term {

namespace {

// Written before the handler is installed, read by it only; atomic because the signal may land
// on any thread (lock-free, so safe in a handler).
std::atomic<int> write_end{-1};
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction previous {};

void on_resize(int) {
    const int saved_errno = errno;
    const char byte = 1;
    // A full pipe already says "resized".
    [[maybe_unused]] const ssize_t written = ::write(write_end.load(std::memory_order_acquire), &byte, 1);
    errno = saved_errno;
}

}  // namespace

IoResult<void> ResizeSignal::watch() {
    unwatch();
    auto failed = [](int error) {
        return std::unexpected(std::string("Failed to watch the terminal size: ") + std::strerror(error));
    };
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return failed(errno);
    write_end.store(ends[1], std::memory_order_release);
    struct sigaction action {};
    action.sa_handler = on_resize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGWINCH, &action, &previous) != 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        write_end.store(-1, std::memory_order_release);
        return failed(error);
    }
    read_fd_ = ends[0];
    return {};
}

bool ResizeSignal::consume() const {
    bool any = false;
    char bytes[64];
    while (::read(read_fd_, bytes, sizeof bytes) > 0) any = true;
    return any;
}

void ResizeSignal::unwatch() {
    if (read_fd_ < 0) return;
    ::sigaction(SIGWINCH, &previous, nullptr);
    ::close(write_end.load(std::memory_order_acquire));
    ::close(read_fd_);
    write_end.store(-1, std::memory_order_release);
    read_fd_ = -1;
}

}  // namespace term
