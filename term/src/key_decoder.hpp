#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/src/key.hpp"

namespace term {

// Turns the bytes a terminal sends into key events. Pure: no I/O, no clock.
//
// - Printable UTF-8 characters become Char; upper-case letters carry Shift.
// - Control bytes: 0x0D and 0x0A Enter, 0x09 Tab, 0x7F and 0x08 Backspace, 0x1B Esc; other bytes
//   0x01-0x1A Ctrl+letter ('a'-'z'); 0x00 Ctrl+Space; 0x1C-0x1F Ctrl+\ ] ^ _.
// - ESC followed by a key is that key with Alt.
// - CSI and SS3 sequences: arrows, Home/End, Insert/Delete, PageUp/PageDown, F1-F12 (with the
//   xterm modifier parameter), the Linux console's F1-F5 (ESC [ [ A-E), CSI Z = Tab with Shift,
//   SS3 M = Enter.
// - Unknown or malformed sequences and invalid UTF-8 are dropped whole, never typed as text.
//
// A read may end inside a sequence; the rest is kept until the next feed. A lone ESC (or an ESC
// prefix) cannot be told from the start of a sequence until either more bytes come or the caller
// decides none will: then `flush` reports what is pending (ESC as Esc, ESC [ as Alt+[ ...).
class KeyDecoder {
public:
    std::vector<KeyEvent> feed(std::string_view bytes);
    // Ends any pending partial input as keys (see above) and clears it.
    std::vector<KeyEvent> flush();
    // True while bytes of an unfinished sequence are held.
    bool has_pending() const { return !pending_.empty(); }

private:
    std::vector<KeyEvent> decode(bool at_end);

    std::string pending_;
    bool skipping_long_sequence_ = false;
};

}  // namespace term
