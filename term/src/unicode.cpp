/*
 * Measures and converts UTF-8 text for terminal layout. decode_utf8 reads one code point at a
 * time, char_width asks utf8proc for its column count, and display_width sums those widths over a
 * string, counting each undecodable byte as one column. append_utf8 goes the other way, from a
 * code point to its bytes.
 */
#include "term/src/unicode.hpp"

#include <algorithm>
#include <cstdint>

#include <utf8proc.h>

namespace term {

int char_width(char32_t c) {
    // C0 controls, DEL and C1 controls give -1; below U+0300 every other code point counts as one
    // column without a table lookup.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return -1;
    if (c < 0x300) return 1;
    const auto code = static_cast<utf8proc_int32_t>(c);
    if (!utf8proc_codepoint_valid(code)) return 1;
    return utf8proc_charwidth(code);
}

std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // decode_utf8 reads text[pos] unchecked, so it relies on this loop's pos < size; each call
        // advances pos by at least one byte, so the loop ends.
        auto c = decode_utf8(text, pos);
        if (!c) {
            ++width;
            continue;
        }
        width += static_cast<std::size_t>(std::max(0, char_width(*c)));
    }
    return width;
}

std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    // Lead bytes E0, ED, F0 and F4 narrow the second byte to reject overlong forms, surrogates and
    // values above U+10FFFF.
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++pos;
        return std::nullopt;
    }
    // A truncated sequence skips only its lead byte, so the bytes after it are decoded on their
    // own.
    if (pos + length > text.size()) {
        ++pos;
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t b = byte(pos + i);
        const std::uint8_t lo = i == 1 ? low : 0x80;
        const std::uint8_t hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            ++pos;
            return std::nullopt;
        }
        // For "é" (C3 A9) the value starts as 0x03, then (0x03 << 6) | 0x29 gives U+00E9.
        value = (value << 6) | (b & 0x3F);
    }
    pos += length;
    return value;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace term
