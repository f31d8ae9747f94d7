/*
 * Converts key codes to and from their configuration-file names and formats key events as readable
 * text. Both directions read the same named_keys table. Space and F1 to F12 are handled outside
 * the table, so for the listed keys key_named(key_name(k)) gives k back.
 */
#include "term/src/key.hpp"

#include <charconv>

#include "term/src/unicode.hpp"

namespace term {

namespace {

struct NamedKey {
    std::string_view name;
    Key key;
};

// Each name and each key appears once, so a search in either direction finds one match.
constexpr NamedKey named_keys[] = {
    {"Enter", Key::Enter}, {"Tab", Key::Tab},     {"Backspace", Key::Backspace}, {"Esc", Key::Esc},
    {"Up", Key::Up},       {"Down", Key::Down},   {"Left", Key::Left},           {"Right", Key::Right},
    {"Home", Key::Home},   {"End", Key::End},     {"PgUp", Key::PageUp},         {"PgDn", Key::PageDown},
    {"Insert", Key::Insert}, {"Delete", Key::Delete},
};

// Keeps F13 and higher out, as the header promises.
constexpr unsigned last_function_key = 12;

std::optional<KeyCode> function_key_named(std::string_view name) {
    // Rejecting '0' after F excludes "F0" and zero-padded forms such as "F05", which from_chars
    // would otherwise read as 5.
    if (name.size() < 2 || name.front() != 'F' || name[1] == '0') return std::nullopt;
    unsigned n = 0;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data() + 1, end, n);
    // The check on stop rejects trailing text, so "F1x" gives nothing.
    if (error != std::errc() || stop != end || n < 1 || n > last_function_key) return std::nullopt;
    return KeyCode::function(n);
}

}  // namespace

std::string key_name(const KeyCode& code) {
    if (code.key == Key::Char) {
        if (code.ch == U' ') return "Space";
        std::string out;
        append_utf8(out, code.ch);
        return out;
    }
    // A function key keeps its number in ch, so KeyCode::function(5) gives "F5".
    if (code.key == Key::F) return "F" + std::to_string(static_cast<unsigned>(code.ch));
    for (const auto& named : named_keys) {
        if (named.key == code.key) return std::string(named.name);
    }
    return "?";
}

std::optional<KeyCode> key_named(std::string_view name) {
    // A literal " " is also accepted, by the single-character path below.
    if (name == "Space") return KeyCode::character(U' ');
    for (const auto& named : named_keys) {
        if (named.name == name) return named.key;
    }
    if (const auto function = function_key_named(name)) return function;
    std::size_t pos = 0;
    const auto c = decode_utf8(name, pos);
    // The name must be exactly one UTF-8 character; "ab" leaves pos short of the end. A character
    // that char_width reports as negative is also refused.
    if (c && pos == name.size() && char_width(*c) >= 0) return KeyCode::character(*c);
    return std::nullopt;
}

std::string describe(const KeyEvent& event) {
    std::string out;
    // Modifiers are always written in the order Ctrl, Alt, Shift, for example "Ctrl+Shift+Tab".
    if (has(event.modifiers, KeyModifiers::Ctrl)) out += "Ctrl+";
    if (has(event.modifiers, KeyModifiers::Alt)) out += "Alt+";
    if (has(event.modifiers, KeyModifiers::Shift)) out += "Shift+";
    out += key_name(event.code);
    if (event.kind == KeyKind::Repeat) out += " (repeat)";
    if (event.kind == KeyKind::Release) out += " (release)";
    return out;
}

}  // namespace term
