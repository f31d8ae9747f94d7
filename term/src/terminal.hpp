#pragma once

#include <termios.h>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "term/src/buffer.hpp"
#include "term/src/frame.hpp"
#include "term/src/palette.hpp"
#include "term/src/io_result.hpp"
#include "term/src/key.hpp"
#include "term/src/key_decoder.hpp"
#include "term/src/rect.hpp"
#include "term/src/resize_signal.hpp"

namespace term {

// What ended a wait; nothing set means the time ran out.
struct Wake {
    // Keys are decoded and waiting for next_key.
    bool keys = false;
    // The terminal changed size; the next frame redraws everything.
    bool resized = false;
    // Those of the extra descriptors that became readable.
    std::vector<int> ready;
};

// Owns the terminal for the life of the object: raw mode, the alternate screen and a hidden
// cursor. Each draw renders a whole frame into a buffer and writes only the cells that changed
// since the last frame, in one write wrapped in synchronized output; a frame without changes
// writes nothing. The size is read from the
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

    // Renders one frame: `paint` draws into a blank buffer of the current size, shown through
    // the palette. True when the frame changed the screen (something was written).
    IoResult<bool> draw(const std::function<void(Frame&)>& paint);
    // The palette of the frames drawn from now on, and how many colours the terminal shows.
    void set_palette(Palette palette, ColorDepth depth = ColorDepth::Sixteen) {
        palette_ = palette;
        colors_ = &color_codes(palette, depth);
    }

    // Sleeps until keys are decoded, the terminal is resized, one of `fds` is readable or
    // `timeout_ms` passes (negative: no limit). Keys already decoded end it at once. An ESC with
    // nothing after it within a short grace time is reported as Esc.
    IoResult<Wake> wait(int timeout_ms, std::span<const int> fds = {});

    // The next decoded key, without waiting.
    std::optional<KeyEvent> next_key();

    // Waits at most `timeout_ms` for a key press (see wait).
    IoResult<std::optional<KeyEvent>> poll_key(int timeout_ms);

    // Leaves raw mode and the alternate screen and shows the cursor. Safe to call twice.
    IoResult<void> restore();

    // The size the last frame was drawn at.
    Rect size() const { return current_.area(); }

private:
    Terminal(int input_fd, int output_fd, const termios& saved);

    IoResult<Rect> query_size() const;
    IoResult<void> write_all(const std::string& bytes) const;
    IoResult<void> read_input();

    int input_fd_;
    int output_fd_;
    termios saved_;
    bool active_ = true;
    bool drawn_once_ = false;
    Palette palette_ = Palette::Dark;
    const ColorCodes* colors_ = &sixteen_colors();
    Buffer current_;
    Buffer next_;
    KeyDecoder decoder_;
    std::deque<KeyEvent> keys_;
    ResizeSignal resize_;
};

}  // namespace term
