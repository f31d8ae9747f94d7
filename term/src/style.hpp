#pragma once

#include <cstdint>
#include <optional>

namespace term {

// The terminal's named colours. Foreground SGR codes: Reset 39, Black 30, Red 31, Green 32,
// Yellow 33, Blue 34, Magenta 35, Cyan 36, Gray 37, DarkGray 90, White 97; the background codes
// are the same plus 10.
enum class Color : std::uint8_t {
    Reset,
    Black,
    Red,
    Green,
    Yellow,
    Blue,
    Magenta,
    Cyan,
    Gray,
    DarkGray,
    White
};

// Text attributes, combined as a bit set.
enum class Modifier : std::uint8_t {
    None = 0,
    Bold = 1 << 0,
    Dim = 1 << 1,
    Italic = 1 << 2,
    Underlined = 1 << 3,
    Reversed = 1 << 4,
};

constexpr Modifier operator|(Modifier a, Modifier b) {
    return static_cast<Modifier>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr Modifier operator&(Modifier a, Modifier b) {
    return static_cast<Modifier>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
constexpr Modifier& operator|=(Modifier& a, Modifier b) { return a = a | b; }
constexpr bool has(Modifier set, Modifier flag) { return (set & flag) != Modifier::None; }

// Foreground, background and attributes. An absent colour leaves whatever is underneath.
// Build with designated initialisers or the with_* helpers:
//   Style{.fg = Color::Black, .bg = Color::Cyan, .modifiers = Modifier::Bold}
//   Style{}.with_fg(Color::Gray).bold()
struct Style {
    std::optional<Color> fg = std::nullopt;
    std::optional<Color> bg = std::nullopt;
    Modifier modifiers = Modifier::None;

    constexpr Style with_fg(Color c) const {
        Style s = *this;
        s.fg = c;
        return s;
    }
    constexpr Style with_bg(Color c) const {
        Style s = *this;
        s.bg = c;
        return s;
    }
    constexpr Style with(Modifier m) const {
        Style s = *this;
        s.modifiers |= m;
        return s;
    }
    constexpr Style bold() const { return with(Modifier::Bold); }

    // `other` drawn over this style: its colours win where present, attributes add up.
    constexpr Style patch(const Style& other) const {
        Style s = *this;
        if (other.fg) s.fg = other.fg;
        if (other.bg) s.bg = other.bg;
        s.modifiers |= other.modifiers;
        return s;
    }

    constexpr bool operator==(const Style&) const = default;
};

// Shorthands for the common one-colour styles.
constexpr Style fg(Color c) { return Style{.fg = c}; }
constexpr Style fg_on(Color foreground, Color background) {
    return Style{.fg = foreground, .bg = background};
}

}  // namespace term
