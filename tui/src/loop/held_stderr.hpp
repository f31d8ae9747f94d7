#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace pelbrook::tui {

// The most recent lines, up to a capacity, with a count of the older ones let go.
class RecentLines {
public:
    explicit RecentLines(std::size_t capacity) : capacity_(capacity) {}

    // Takes raw bytes; complete lines are kept, a partial last line waits for its end.
    void feed(std::string_view bytes);
    // Keeps a partial last line as a line of its own.
    void finish();

    const std::deque<std::string>& lines() const { return lines_; }
    std::size_t dropped() const { return dropped_; }

private:
    void push(std::string line);

    std::size_t capacity_;
    std::deque<std::string> lines_;
    std::string partial_;
    std::size_t dropped_ = 0;
};

// While the program's screen is on the terminal that standard error also writes to, diagnostic
// lines would draw over the screen. This holds them: standard error is pointed at a pipe whose
// lines a private thread keeps (the most recent `capacity`), and release() points standard error
// back and writes the kept lines, made printable, with a note of how many were dropped. When the
// process is told to end (SIGTERM, SIGHUP, SIGINT) while the terminal's restore is armed, the
// thread writes them the same way and then ends the process with that signal. When standard
// error is not that terminal nothing is held and lines go out at once.
class HeldStderr {
public:
    static constexpr std::size_t default_capacity = 200;

    // `terminal_fd` is the descriptor the screen is written to.
    explicit HeldStderr(int terminal_fd, std::size_t capacity = default_capacity);
    HeldStderr(const HeldStderr&) = delete;
    HeldStderr& operator=(const HeldStderr&) = delete;
    ~HeldStderr();

    bool holding() const { return saved_fd_ >= 0; }
    // Restores standard error and writes out what was held, then, when there were warnings, where
    // the diagnostic log is. Idempotent.
    void release();

private:
    struct Shared {
        std::mutex mutex;
        RecentLines lines;
        explicit Shared(std::size_t capacity) : lines(capacity) {}
    };

    void hold(int saved_fd, int read_fd);

    int saved_fd_ = -1;
    int signal_read_fd_ = -1;
    int signal_write_fd_ = -1;
    bool released_ = false;
    std::shared_ptr<Shared> shared_;
    std::thread drain_;
};

}  // namespace pelbrook::tui
