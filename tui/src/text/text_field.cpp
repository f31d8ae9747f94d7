/*
 * Edits and measures UTF-8 text-field contents one code point at a time. Appending encodes through
 * term, removal steps back to a lead byte, and counting decodes forward.
 */
#include "tui/src/text/text_field.hpp"

#include "term/src/unicode.hpp"

namespace pelbrook::tui {

void append_char(std::string& field, char32_t c) { term::append_utf8(field, c); }

void remove_last_char(std::string& field) {
    if (field.empty()) return;
    std::size_t start = field.size() - 1;
    // Step back over UTF-8 continuation bytes to the character's first byte.
    while (start > 0 && (static_cast<unsigned char>(field[start]) & 0xC0) == 0x80) --start;
    field.erase(start);
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    // Each decode_utf8 call moves pos past one character, and count goes up once per call.
    for (std::size_t pos = 0; pos < text.size(); ++count) (void)term::decode_utf8(text, pos);
    return count;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // Some character is not blank here, so find_last_not_of cannot return npos.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace pelbrook::tui
