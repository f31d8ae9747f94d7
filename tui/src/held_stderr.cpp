/*
 * Holds standard error in a pipe while the terminal UI owns the same terminal, then writes the
 * held lines back once the UI lets go. The constructor points standard error at a pipe and starts
 * a drain thread that reads it in chunks. The thread feeds each chunk into a bounded RecentLines
 * under the Shared mutex. release must restore the descriptor before joining, because only that
 * ends the thread's reads. It then writes a count of dropped lines, followed by the kept lines in
 * arrival order.
 */
#include "tui/src/held_stderr.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "term/src/tty.hpp"

namespace pelbrook::tui {

namespace {

// Short writes resume from where they stopped and EINTR retries; any other error abandons the rest
// silently.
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

}  // namespace

// Text after the last newline waits in partial_ for the next call, e.g. feed("ab\ncd") pushes "ab"
// and keeps "cd", then feed("e\n") pushes "cde".
void RecentLines::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        if (end == std::string_view::npos) {
            partial_.append(bytes);
            return;
        }
        partial_.append(bytes.substr(0, end));
        push(std::move(partial_));
        // Clearing after the move makes partial_ empty for certain, since a moved-from string's
        // contents are unspecified.
        partial_.clear();
        bytes.remove_prefix(end + 1);
    }
}

// An empty partial_ pushes nothing, so output ending in a newline adds no blank last line.
void RecentLines::finish() {
    if (partial_.empty()) return;
    push(std::move(partial_));
    partial_.clear();
}

// Keeps the newest capacity_ lines and counts every discarded one; with capacity 2, lines a, b, c
// leave b, c and a dropped count of 1.
void RecentLines::push(std::string line) {
    if (capacity_ == 0) {
        ++dropped_;
        return;
    }
    if (lines_.size() == capacity_) {
        lines_.pop_front();
        ++dropped_;
    }
    lines_.push_back(std::move(line));
}

HeldStderr::HeldStderr(int terminal_fd, std::size_t capacity) {
    // Every early return below comes before standard error is replaced, so on failure output keeps
    // going where it went.
    if (!term::same_terminal(STDERR_FILENO, terminal_fd)) return;
    std::array<int, 2> pipe_fds{};
    if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) return;
    // Flushing first sends text still buffered by stdio to the original destination rather than
    // into the pipe.
    std::fflush(stderr);
    // The saved copy sits at descriptor 3 or above with close-on-exec, keeping it clear of 0 to 2
    // and out of child processes.
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || ::dup2(pipe_fds[1], STDERR_FILENO) < 0) {
        if (saved >= 0) ::close(saved);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return;
    }
    ::close(pipe_fds[1]);
    saved_fd_ = saved;
    shared_ = std::make_shared<Shared>(capacity);
    drain_ = std::thread([read_fd = pipe_fds[0], shared = shared_] {
        std::array<char, 4096> chunk{};
        for (;;) {
            const ssize_t got = ::read(read_fd, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            // Each chunk is fed under the lock; a line split across two chunks is joined through
            // partial_.
            std::lock_guard lock(shared->mutex);
            shared->lines.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
        }
        ::close(read_fd);
    });
}

HeldStderr::~HeldStderr() { release(); }

void HeldStderr::release() {
    // saved_fd_ is reset below, so a release followed by the destructor's call does the work once.
    if (saved_fd_ < 0) return;
    std::fflush(stderr);
    // Pointing standard error back closes the pipe's only write end, so the drain thread sees
    // the end of its input once every line written so far has been read.
    ::dup2(saved_fd_, STDERR_FILENO);
    ::close(saved_fd_);
    saved_fd_ = -1;
    // Joining before the dup2 above would wait forever, since the read would never see the end of
    // its input.
    drain_.join();
    std::lock_guard lock(shared_->mutex);
    // Runs after the join so no chunk can arrive later; unterminated trailing text becomes the
    // last line.
    shared_->lines.finish();
    if (shared_->lines.dropped() > 0) {
        write_all(STDERR_FILENO,
                  fmt::format("({} earlier diagnostic lines were dropped)\n", shared_->lines.dropped()));
    }
    for (const auto& line : shared_->lines.lines()) write_all(STDERR_FILENO, line + "\n");
}

}  // namespace pelbrook::tui
