#pragma once

#include <array>
#include <string>
#include <string_view>

#include "term/src/buffer.hpp"
#include "term/src/style.hpp"

namespace term {

// The SGR parameters each named colour is written with as a foreground, by `Color`: "31", or
// "38;5;124" where a 256-colour terminal gets a shade that reads better. Backgrounds are always
// the 16 named ones.
struct ColorCodes {
    std::array<std::string_view, 11> foreground;
};

// The terminal's own 16 colours.
const ColorCodes& sixteen_colors();

// The escape sequences that update a screen showing `previous` so that it shows `next`: only
// the cells that differ are written, each run preceded by a cursor move (CSI row;col H, 1-based)
// when the cursor is not already there, and an SGR sequence (CSI 0;...m) whenever the style
// changes. Ends with CSI 0 m when any style was set. Both buffers must have the same area;
// otherwise everything in `next` is written after clearing the screen.
std::string diff_output(const Buffer& previous, const Buffer& next, const ColorCodes& colors = sixteen_colors());

// Clears the screen and writes every non-blank cell of `next`.
std::string full_output(const Buffer& next, const ColorCodes& colors = sixteen_colors());

// The SGR sequence that selects exactly `style` from any previous state, e.g. "\x1b[0;1;30;46m".
std::string sgr(const Style& style, const ColorCodes& colors = sixteen_colors());

// Escape sequences of the terminal session.
namespace seq {
inline constexpr const char* enter_alternate_screen = "\x1b[?1049h";
inline constexpr const char* leave_alternate_screen = "\x1b[?1049l";
inline constexpr const char* hide_cursor = "\x1b[?25l";
inline constexpr const char* show_cursor = "\x1b[?25h";
inline constexpr const char* clear_screen = "\x1b[2J";
inline constexpr const char* reset_style = "\x1b[0m";
inline constexpr const char* begin_synchronized = "\x1b[?2026h";
inline constexpr const char* end_synchronized = "\x1b[?2026l";
}  // namespace seq

}  // namespace term
