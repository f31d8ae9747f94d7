/*
 * Holds standard error while the screen shares its terminal. The constructor points descriptor 2
 * at a pipe and starts a drain thread that splits incoming bytes into a bounded RecentLines,
 * guarded by Shared's mutex. release restores the saved descriptor, which ends the pipe's input,
 * then joins the thread and writes the held lines. A second pipe carries ending signals to the
 * same thread, which then writes what it holds and ends the process.
 */
#include "tui/src/loop/held_stderr.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "core/src/diagnostic_log.hpp"
#include "core/src/diagnostics.hpp"
#include "term/src/fatal_signals.hpp"
#include "term/src/tty.hpp"

namespace pelbrook::tui {

namespace {

// Retries on EINTR until all of text is out. Any other error drops the rest.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Writes the held lines, made printable, then where the diagnostic log is when there were
// warnings.
void write_held(RecentLines& lines, int fd) {
    // Turns an unterminated last line into a line of its own so it is written too.
    lines.finish();
    if (lines.dropped() > 0) {
        write_all(fd, fmt::format("({} earlier diagnostic lines were dropped)\n", lines.dropped()));
    }
    for (const auto& line : lines.lines()) write_all(fd, printable(line) + "\n");
    if (auto note = diagnostic_log_note()) write_all(fd, *note + "\n");
}

}  // namespace

void RecentLines::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        // Bytes with no newline wait in partial_. For example, feed("ab\ncd") keeps "ab" as a line
        // and leaves "cd" for a later feed or finish.
        if (end == std::string_view::npos) {
            partial_.append(bytes);
            return;
        }
        partial_.append(bytes.substr(0, end));
        push(std::move(partial_));
        // A moved-from string has unspecified contents, so clear leaves partial_ empty for the
        // next line.
        partial_.clear();
        bytes.remove_prefix(end + 1);
    }
}

void RecentLines::finish() {
    if (partial_.empty()) return;
    push(std::move(partial_));
    partial_.clear();
}

void RecentLines::push(std::string line) {
    // With capacity 0, every line is only counted as dropped.
    if (capacity_ == 0) {
        ++dropped_;
        return;
    }
    // The oldest line goes first. With capacity 2 and lines a, b, c, lines_ ends as b, c and
    // dropped_ as 1.
    if (lines_.size() == capacity_) {
        lines_.pop_front();
        ++dropped_;
    }
    lines_.push_back(std::move(line));
}

HeldStderr::HeldStderr(int terminal_fd, std::size_t capacity) {
    // When standard error is not the screen's terminal, nothing is set up and holding() stays
    // false.
    if (!term::same_terminal(STDERR_FILENO, terminal_fd)) return;
    std::array<int, 2> pipe_fds{};
    if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) return;
    std::array<int, 2> signal_fds{};
    if (::pipe2(signal_fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return;
    }
    // Flushes stdio's buffer before the redirect, so output written earlier reaches the terminal
    // rather than the pipe.
    std::fflush(stderr);
    // The saved copy of standard error gets descriptor 3 or above and closes on exec.
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || ::dup2(pipe_fds[1], STDERR_FILENO) < 0) {
        if (saved >= 0) ::close(saved);
        for (const int fd : {pipe_fds[0], pipe_fds[1], signal_fds[0], signal_fds[1]}) ::close(fd);
        return;
    }
    ::close(pipe_fds[1]);
    saved_fd_ = saved;
    signal_read_fd_ = signal_fds[0];
    signal_write_fd_ = signal_fds[1];
    shared_ = std::make_shared<Shared>(capacity);
    hold(saved, pipe_fds[0]);
    term::hand_ending_signals_to(signal_write_fd_);
}

void HeldStderr::hold(int saved_fd, int read_fd) {
    // The thread takes its own copies of the descriptors and of the shared_ptr, so Shared outlives
    // anything the thread touches.
    drain_ = std::thread([read_fd, saved_fd, signal_fd = signal_read_fd_, shared = shared_] {
        std::array<char, 4096> chunk{};
        // One read of held output; false at its end.
        auto take = [&] {
            const ssize_t got = ::read(read_fd, chunk.data(), chunk.size());
            // EINTR counts as a read so the loop retries. End of input and other errors stop
            // reading, including EAGAIN once the pipe is non-blocking and empty.
            if (got < 0) return errno == EINTR;
            if (got == 0) return false;
            std::lock_guard lock(shared->mutex);
            shared->lines.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
            return true;
        };
        for (;;) {
            std::array<pollfd, 2> watched{{{read_fd, POLLIN, 0}, {signal_fd, POLLIN, 0}}};
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            unsigned char sig = 0;
            if ((watched[1].revents & POLLIN) != 0 && ::read(signal_fd, &sig, 1) == 1) {
                // The process is ending on a signal: what was written so far is in the pipe.
                ::fcntl(read_fd, F_SETFL, O_NONBLOCK);
                while (take()) {
                }
                ::dup2(saved_fd, STDERR_FILENO);
                std::lock_guard lock(shared->mutex);
                write_held(shared->lines, STDERR_FILENO);
                term::end_with_signal(sig);
            }
            // POLLHUP is watched too, since a closed write end may be reported without POLLIN.
            // take then reads 0 and the loop ends.
            if ((watched[0].revents & (POLLIN | POLLHUP)) != 0 && !take()) break;
        }
        ::close(read_fd);
    });
}

HeldStderr::~HeldStderr() { release(); }

void HeldStderr::release() {
    if (released_) return;
    released_ = true;
    if (saved_fd_ >= 0) {
        // Signal handing stops before the thread is joined and its signal pipe is closed.
        term::stop_handing_ending_signals();
        std::fflush(stderr);
        // Pointing standard error back closes the pipe's only write end, so the drain thread sees
        // the end of its input once every line written so far has been read.
        ::dup2(saved_fd_, STDERR_FILENO);
        ::close(saved_fd_);
        saved_fd_ = -1;
        // The join waits for end of input, so every line written before the restore is in shared_
        // when the lines are written out.
        drain_.join();
        ::close(signal_read_fd_);
        ::close(signal_write_fd_);
        std::lock_guard lock(shared_->mutex);
        write_held(shared_->lines, STDERR_FILENO);
    } else if (auto note = diagnostic_log_note()) {
        write_all(STDERR_FILENO, *note + "\n");
    }
}

}  // namespace pelbrook::tui
