/*
 * Runs a program in a pseudo-terminal of a given size, with HOME and a -c config set. A reader
 * thread feeds every output chunk into a screen model under one mutex. It records each chunk's
 * arrival time, the byte total and a frame count, then wakes any waiters. wait_for, bytes, frames
 * and quoted_symbol read that shared state under the same mutex. The destructor types q, waits for
 * the child to exit, closes the terminal and joins the reader.
 */
#include "bench/pty_program.hpp"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace pelbrook::bench {

PtyProgram::PtyProgram(const std::string& path, const std::filesystem::path& home,
                       const std::filesystem::path& config, std::size_t width, std::size_t height)
    : height_(height), screen_(width, height) {
    winsize size{static_cast<unsigned short>(height), static_cast<unsigned short>(width), 0, 0};
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) die("forkpty");
    if (pid_ == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::execl(path.c_str(), path.c_str(), "-c", config.c_str(), nullptr);
        ::_exit(127);
    }
    // Started only in the parent, since the child has either exec'd or exited.
    reader_ = std::thread([this] { read_output(); });
}

PtyProgram::~PtyProgram() {
    // waitpid blocks until the child exits, so teardown relies on q ending the program.
    type("q");
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(master_);
    // The reader's loop ends once read on the master returns end or an error, which happens after
    // the child is gone and the master is closed.
    reader_.join();
}

void PtyProgram::read_output() {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n <= 0) break;
        // The time is stamped before the lock is taken, so contention does not delay it.
        const auto arrived = Clock::now();
        const std::string_view bytes(chunk, static_cast<std::size_t>(n));
        std::lock_guard lock(mutex_);
        screen_.feed(bytes);
        fed_at_ = arrived;
        bytes_ += bytes.size();
        // Each begin-synchronized-update sequence in the chunk counts as one frame.
        for (auto at = bytes.find("\x1b[?2026h"); at != std::string_view::npos;
             at = bytes.find("\x1b[?2026h", at + 1))
            ++frames_;
        changed_.notify_all();
    }
}

void PtyProgram::type(std::string_view keys) const { (void)!::write(master_, keys.data(), keys.size()); }

std::optional<Clock::time_point> PtyProgram::wait_for(const std::string& text, Clock::duration limit) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so text already on screen returns at once.
    if (!changed_.wait_for(lock, limit, [&] { return screen_.shows(text); })) return std::nullopt;
    // When the output showing it arrived, not when this thread got round to looking.
    return fed_at_;
}

std::size_t PtyProgram::bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t PtyProgram::frames() {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::string PtyProgram::quoted_symbol() {
    std::lock_guard lock(mutex_);
    for (std::size_t y = 0; y < height_; ++y) {
        const std::string row = screen_.row(y);
        const auto bid = row.find("  Bid ");
        const auto start = row.find_first_not_of(' ');
        // Returns the text before "  Bid " with leading spaces dropped. For example, "  AAPL  Bid
        // 187.24" gives "AAPL".
        if (bid != std::string::npos && start < bid) return row.substr(start, bid - start);
    }
    return {};
}

}  // namespace pelbrook::bench
