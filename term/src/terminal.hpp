#pragma once

#include <termios.h>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "term/src/buffer.hpp"
#include "term/src/frame.hpp"
#include "term/src/key.hpp"
#include "term/src/key_decoder.hpp"
#include "term/src/rect.hpp"

namespace term {

// Failures carry a ready-to-show text such as "Failed to enter raw mode: Inappropriate ioctl for
// device".
template <typename T>
using IoResult = std::expected<T, std::string>;

// Owns the terminal for the life of the object: raw mode, the alternate screen and a hidden
// cursor. Each draw renders a whole frame into a buffer and writes only the cells that changed
// since the last frame, in one write wrapped in synchronized output. The size is read from the
// terminal each frame; a new size redraws everything. The terminal is restored by `restore`, by
// the destructor, and by a fatal signal (SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT), after which
// the signal is raised again with its default action. Only one Terminal may be open at a time.
class Terminal {
public:
    // Takes over the terminal on `input_fd` (keys) and `output_fd` (drawing). The output may be a
    // different descriptor from the input (e.g. a pipe in tests) as long as the input is a
    // terminal.
    static IoResult<std::unique_ptr<Terminal>> open(int input_fd = 0, int output_fd = 1);

    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal();

    // Renders one frame: `paint` draws into a blank buffer of the current size.
    IoResult<void> draw(const std::function<void(Frame&)>& paint);

    // Waits at most `timeout_ms` for a key press. Keys already decoded are returned first without
    // waiting. An ESC with nothing after it within a short grace time is reported as Esc.
    IoResult<std::optional<KeyEvent>> poll_key(int timeout_ms);

    // Leaves raw mode and the alternate screen and shows the cursor. Safe to call twice.
    IoResult<void> restore();

    // The size the last frame was drawn at.
    Rect size() const { return current_.area(); }

private:
    Terminal(int input_fd, int output_fd, const termios& saved);

    IoResult<Rect> query_size() const;
    IoResult<void> write_all(const std::string& bytes) const;
    IoResult<void> read_available(int timeout_ms);

    int input_fd_;
    int output_fd_;
    termios saved_;
    bool active_ = true;
    bool drawn_once_ = false;
    Buffer current_;
    Buffer next_;
    KeyDecoder decoder_;
    std::deque<KeyEvent> keys_;
};

}  // namespace term
