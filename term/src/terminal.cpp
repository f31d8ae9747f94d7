#include "term/src/terminal.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "term/src/ansi.hpp"
#include "term/src/fatal_signals.hpp"

namespace term {

namespace {

// How long the rest of an escape sequence may take to arrive before a lone ESC counts as Esc.
constexpr int escape_grace_ms = 50;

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
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(input_fd, TCSANOW, &raw) != 0) {
        terminal_open = false;
        return std::unexpected(failure("Failed to enter raw mode", errno));
    }
    arm_fatal_signal_restore(input_fd, output_fd, saved);
    std::unique_ptr<Terminal> terminal(new Terminal(input_fd, output_fd, saved));
    const std::string setup = std::string(seq::enter_alternate_screen) + seq::hide_cursor + seq::clear_screen;
    if (auto written = terminal->write_all(setup); !written) return std::unexpected(written.error());
    return terminal;
}

Terminal::Terminal(int input_fd, int output_fd, const termios& saved)
    : input_fd_(input_fd), output_fd_(output_fd), saved_(saved) {}

Terminal::~Terminal() { (void)restore(); }

IoResult<void> Terminal::restore() {
    if (!active_) return {};
    active_ = false;
    disarm_fatal_signal_restore();
    auto written = write_all(restore_sequence);
    const bool modes_restored = ::tcsetattr(input_fd_, TCSANOW, &saved_) == 0;
    const int error = errno;
    terminal_open = false;
    if (!written) return written;
    if (!modes_restored) return std::unexpected(failure("Failed to leave raw mode", error));
    return {};
}

IoResult<Rect> Terminal::query_size() const {
    winsize ws{};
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
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{output_fd_, POLLOUT, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        return std::unexpected(failure("Failed to write to the terminal", n < 0 ? errno : EIO));
    }
    return {};
}

IoResult<void> Terminal::draw(const std::function<void(Frame&)>& paint) {
    auto size = query_size();
    if (!size) return std::unexpected(size.error());
    const bool full = !drawn_once_ || *size != current_.area();
    if (full) {
        current_.resize(*size);
        next_.resize(*size);
    } else {
        next_.reset();
    }
    Frame frame(next_);
    paint(frame);

    std::string out = seq::begin_synchronized;
    out += full ? full_output(next_) : diff_output(current_, next_);
    out += seq::end_synchronized;
    // If the write fails the screen is in an unknown state: the next frame redraws everything.
    drawn_once_ = false;
    if (auto written = write_all(out); !written) return written;
    drawn_once_ = true;
    std::swap(current_, next_);
    return {};
}

IoResult<void> Terminal::read_available(int timeout_ms) {
    pollfd p{input_fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0)
        return errno == EINTR ? IoResult<void>{}
                              : std::unexpected(failure("Failed to wait for input", errno));
    if (ready == 0) {
        for (const KeyEvent& key : decoder_.flush()) keys_.push_back(key);
        return {};
    }
    char chunk[4096];
    const ssize_t n = ::read(input_fd_, chunk, sizeof chunk);
    if (n == 0) return std::unexpected(std::string("Terminal input closed"));
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return {};
        return std::unexpected(failure("Failed to read from the terminal", errno));
    }
    for (const KeyEvent& key : decoder_.feed(std::string_view(chunk, static_cast<std::size_t>(n))))
        keys_.push_back(key);
    return {};
}

IoResult<std::optional<KeyEvent>> Terminal::poll_key(int timeout_ms) {
    // An unfinished sequence left by an earlier read only gets the grace time to complete.
    if (keys_.empty() && decoder_.has_pending())
        if (auto read = read_available(escape_grace_ms); !read) return std::unexpected(read.error());
    if (keys_.empty() && !decoder_.has_pending())
        if (auto read = read_available(timeout_ms); !read) return std::unexpected(read.error());
    // After it, what is held counts as typed (a lone ESC is Esc).
    while (keys_.empty() && decoder_.has_pending())
        if (auto read = read_available(escape_grace_ms); !read) return std::unexpected(read.error());
    if (keys_.empty()) return std::optional<KeyEvent>{};
    const KeyEvent key = keys_.front();
    keys_.pop_front();
    return key;
}

}  // namespace term
