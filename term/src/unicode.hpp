#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace term {

// Columns a character takes on a terminal, from utf8proc's Unicode tables: 2 for East Asian wide
// and full-width characters and emoji, 0 for combining marks and other zero-width characters, -1
// for control characters (never drawn), 1 otherwise (including — │ ● ▌ ½ × → … ↑ ↓ ← →, which
// are ambiguous in East Asian terminals and drawn narrow elsewhere).
int char_width(char32_t c);

// Sum of char_width over the text (control characters count 0, invalid UTF-8 bytes count 1 each,
// as they are drawn as one replacement character).
std::size_t display_width(std::string_view text);

// Decodes one UTF-8 character at `pos` and advances `pos` past it. Returns nothing and advances by
// one byte on invalid or truncated input (overlong forms, surrogates, values above U+10FFFF).
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `c` to `out`.
void append_utf8(std::string& out, char32_t c);

}  // namespace term
