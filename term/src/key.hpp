#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace term {

// Which key. Char carries its character in KeyCode::ch; F carries its number (1-12) there.
enum class Key : std::uint8_t {
    Char,
    Enter,
    Tab,
    Backspace,
    Esc,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F,
};

struct KeyCode {
    Key key = Key::Esc;
    char32_t ch = 0;

    constexpr KeyCode() = default;
    // Implicit, so `event.code == Key::Enter` reads naturally.
    constexpr KeyCode(Key k, char32_t c = 0) : key(k), ch(c) {}

    static constexpr KeyCode character(char32_t c) { return KeyCode(Key::Char, c); }
    static constexpr KeyCode function(unsigned n) { return KeyCode(Key::F, n); }

    constexpr bool is_char() const { return key == Key::Char; }
    constexpr bool operator==(const KeyCode&) const = default;
};

// Shift, Ctrl and Alt as a bit set.
enum class KeyModifiers : std::uint8_t { None = 0, Shift = 1, Ctrl = 2, Alt = 4 };

constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
    return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr KeyModifiers operator&(KeyModifiers a, KeyModifiers b) {
    return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
constexpr KeyModifiers& operator|=(KeyModifiers& a, KeyModifiers b) { return a = a | b; }
constexpr bool has(KeyModifiers set, KeyModifiers flag) { return (set & flag) != KeyModifiers::None; }

// The terminal only reports presses; Repeat and Release exist so callers can say what they ignore.
enum class KeyKind : std::uint8_t { Press, Repeat, Release };

// One key event: a comparable value, so key tables are plain data.
//   KeyEvent{KeyCode::character('c'), KeyModifiers::Ctrl}
//   KeyEvent{Key::Tab, KeyModifiers::Shift}
struct KeyEvent {
    KeyCode code;
    KeyModifiers modifiers = KeyModifiers::None;
    KeyKind kind = KeyKind::Press;

    constexpr bool operator==(const KeyEvent&) const = default;
};

// A key's name: the character itself ("Space" for a space), or one of Enter, Tab, Backspace,
// Esc, Up, Down, Left, Right, Home, End, PgUp, PgDn, Insert, Delete, F1-F12. Configuration files
// name keys this way, so the two directions agree.
std::string key_name(const KeyCode& code);

// The key a name gives (exactly as `key_name` writes it, or one character); nothing for any other
// text, F0 and F13 included.
std::optional<KeyCode> key_named(std::string_view name);

// A readable name such as "Ctrl+c", "Shift+Tab", "Alt+1", "F5" or "Up" (for logs and test output).
std::string describe(const KeyEvent& event);

}  // namespace term
