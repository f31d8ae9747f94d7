/*
 * Takes over a terminal in raw mode on the alternate screen, draws frames as diffs and turns input
 * bytes into keys. open sets the modes, arms the fatal-signal restore, watches resizes and writes
 * the setup sequence; restore undoes these and also runs from the destructor. draw paints next_
 * and swaps it with current_, the screen's contents, only after a complete write. wait polls the
 * input, the resize pipe and the caller's descriptors, and queues decoded keys for next_key.
 */
#include "term/src/terminal.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "term/src/ansi.hpp"
#include "term/src/fatal_signals.hpp"

namespace term {

namespace {

// How long the rest of an escape sequence may take to arrive before a lone ESC counts as Esc.
constexpr int escape_grace_ms = 50;

// Claimed atomically by open. It is released by restore, or when open fails before a Terminal
// exists.
std::atomic<bool> terminal_open{false};

std::string failure(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

}  // namespace

IoResult<std::unique_ptr<Terminal>> Terminal::open(int input_fd, int output_fd) {
    if (terminal_open.exchange(true)) return std::unexpected(std::string("The terminal is already in use"));
    termios saved{};
    if (::tcgetattr(input_fd, &saved) != 0) {
        terminal_open = false;
        return std::unexpected(failure("Failed to enter raw mode", errno));
    }
    termios raw = saved;
    ::cfmakeraw(&raw);
    // Reads block until at least one byte arrives, with no timer between bytes; timing is left to
    // the poll limit in wait.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(input_fd, TCSANOW, &raw) != 0) {
        terminal_open = false;
        return std::unexpected(failure("Failed to enter raw mode", errno));
    }
    // Armed with the saved modes before the screen changes, so a fatal signal from here on puts
    // the terminal back.
    arm_fatal_signal_restore(input_fd, output_fd, saved);
    std::unique_ptr<Terminal> terminal(new Terminal(input_fd, output_fd, saved));
    // On this failure or the next, returning the error destroys `terminal`, and its destructor's
    // restore leaves raw mode.
    if (auto watched = terminal->resize_.watch(); !watched) return std::unexpected(watched.error());
    const std::string setup = std::string(seq::enter_alternate_screen) + seq::hide_cursor + seq::clear_screen;
    if (auto written = terminal->write_all(setup); !written) return std::unexpected(written.error());
    return terminal;
}

Terminal::Terminal(int input_fd, int output_fd, const termios& saved)
    : input_fd_(input_fd), output_fd_(output_fd), saved_(saved) {}

Terminal::~Terminal() { (void)restore(); }

IoResult<void> Terminal::restore() {
    // active_ makes a second call, such as the destructor's after an explicit restore, do nothing.
    if (!active_) return {};
    active_ = false;
    disarm_fatal_signal_restore();
    resize_.unwatch();
    auto written = write_all(restore_sequence);
    const bool modes_restored = ::tcsetattr(input_fd_, TCSANOW, &saved_) == 0;
    // errno is taken right after tcsetattr. The open flag is released even when a step fails, and
    // a write failure is reported ahead of a mode failure.
    const int error = errno;
    terminal_open = false;
    if (!written) return written;
    if (!modes_restored) return std::unexpected(failure("Failed to leave raw mode", error));
    return {};
}

IoResult<Rect> Terminal::query_size() const {
    winsize ws{};
    // The output is asked first, so a pipe as output still gets the size from the input terminal.
    if (::ioctl(output_fd_, TIOCGWINSZ, &ws) != 0 && ::ioctl(input_fd_, TIOCGWINSZ, &ws) != 0)
        return std::unexpected(failure("Failed to read the terminal size", errno));
    return Rect{0, 0, ws.ws_col, ws.ws_row};
}

IoResult<void> Terminal::write_all(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(output_fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full non-blocking descriptor waits in poll until writable, then retries. A write of 0
        // bytes is reported as EIO.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{output_fd_, POLLOUT, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        return std::unexpected(failure("Failed to write to the terminal", n < 0 ? errno : EIO));
    }
    return {};
}

IoResult<bool> Terminal::draw(const std::function<void(Frame&)>& paint) {
    auto size = query_size();
    if (!size) return std::unexpected(size.error());
    // A first frame or a new size resizes both buffers and writes every cell. Otherwise next_ is
    // reset and only the cells differing from current_ are written.
    const bool full = !drawn_once_ || *size != current_.area();
    if (full) {
        current_.resize(*size);
        next_.resize(*size);
    } else {
        next_.reset();
    }
    Frame frame(next_);
    paint(frame);
    apply_palette(next_, palette_);

    const std::string changes = full ? full_output(next_, *colors_) : diff_output(current_, next_, *colors_);
    // With no changes nothing is written and the buffers are not swapped.
    if (changes.empty()) return false;
    const std::string out = seq::begin_synchronized + changes + seq::end_synchronized;
    // If the write fails the screen is in an unknown state: the next frame redraws everything.
    drawn_once_ = false;
    if (auto written = write_all(out); !written) return std::unexpected(written.error());
    drawn_once_ = true;
    std::swap(current_, next_);
    return true;
}

IoResult<void> Terminal::read_input() {
    char chunk[4096];
    const ssize_t n = ::read(input_fd_, chunk, sizeof chunk);
    // End of input ends the session with an error. Interrupted or empty non-blocking reads count
    // as no input.
    if (n == 0) return std::unexpected(std::string("Terminal input closed"));
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return {};
        return std::unexpected(failure("Failed to read from the terminal", errno));
    }
    for (const KeyEvent& key : decoder_.feed(std::string_view(chunk, static_cast<std::size_t>(n))))
        keys_.push_back(key);
    return {};
}

IoResult<Wake> Terminal::wait(int timeout_ms, std::span<const int> fds) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so a retry after EINTR or an empty wake-up uses only the time
    // left.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    constexpr short readable = POLLIN | POLLHUP | POLLERR;
    std::vector<pollfd> watched{{input_fd_, POLLIN, 0}, {resize_.fd(), POLLIN, 0}};
    for (const int fd : fds) watched.push_back({fd, POLLIN, 0});
    Wake wake;
    for (;;) {
        if (!keys_.empty()) {
            wake.keys = true;
            return wake;
        }
        int limit = -1;
        if (timeout_ms >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            limit = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        // An unfinished sequence only gets the grace time to complete, whatever the caller's limit.
        if (decoder_.has_pending()) limit = escape_grace_ms;
        const int ready = ::poll(watched.data(), watched.size(), limit);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(failure("Failed to wait for input", errno));
        }
        if (ready == 0) {
            // On a timeout with a sequence pending, flush turns it into keys, and the check at the
            // loop's top returns them. E.g. with a limit of 100 ms and a lone ESC at 10 ms, the
            // next poll waits 50 ms. Flush then yields Esc, and wait returns at about 60 ms.
            if (!decoder_.has_pending()) return wake;
            for (const KeyEvent& key : decoder_.flush()) keys_.push_back(key);
            continue;
        }
        // POLLHUP and POLLERR count as readable, so a hung-up input is read and its end reported.
        if (watched[1].revents & readable) wake.resized = resize_.consume();
        for (std::size_t i = 2; i < watched.size(); ++i)
            if (watched[i].revents & readable) wake.ready.push_back(watched[i].fd);
        if (watched[0].revents & readable)
            if (auto read = read_input(); !read) return std::unexpected(read.error());
        wake.keys = !keys_.empty();
        // A read that leaves only part of a sequence, or an already drained resize pipe, reports
        // nothing, so the loop polls again.
        if (wake.keys || wake.resized || !wake.ready.empty()) return wake;
        for (pollfd& p : watched) p.revents = 0;
    }
}

std::optional<KeyEvent> Terminal::next_key() {
    if (keys_.empty()) return std::nullopt;
    const KeyEvent key = keys_.front();
    keys_.pop_front();
    return key;
}

IoResult<std::optional<KeyEvent>> Terminal::poll_key(int timeout_ms) {
    // The Wake is dropped; a timeout or a resize with no queued key gives nullopt.
    if (auto woke = wait(timeout_ms); !woke) return std::unexpected(woke.error());
    return next_key();
}

}  // namespace term
