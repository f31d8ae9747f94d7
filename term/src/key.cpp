#include "term/src/key.hpp"

#include "term/src/unicode.hpp"

namespace term {

namespace {

std::string key_name(const KeyCode& code) {
    switch (code.key) {
        case Key::Char: {
            if (code.ch == U' ') return "Space";
            std::string out;
            append_utf8(out, code.ch);
            return out;
        }
        case Key::Enter: return "Enter";
        case Key::Tab: return "Tab";
        case Key::Backspace: return "Backspace";
        case Key::Esc: return "Esc";
        case Key::Up: return "Up";
        case Key::Down: return "Down";
        case Key::Left: return "Left";
        case Key::Right: return "Right";
        case Key::Home: return "Home";
        case Key::End: return "End";
        case Key::PageUp: return "PageUp";
        case Key::PageDown: return "PageDown";
        case Key::Insert: return "Insert";
        case Key::Delete: return "Delete";
        case Key::F: return "F" + std::to_string(static_cast<unsigned>(code.ch));
    }
    return "?";
}

}  // namespace

std::string describe(const KeyEvent& event) {
    std::string out;
    if (has(event.modifiers, KeyModifiers::Ctrl)) out += "Ctrl+";
    if (has(event.modifiers, KeyModifiers::Alt)) out += "Alt+";
    if (has(event.modifiers, KeyModifiers::Shift)) out += "Shift+";
    out += key_name(event.code);
    if (event.kind == KeyKind::Repeat) out += " (repeat)";
    if (event.kind == KeyKind::Release) out += " (release)";
    return out;
}

}  // namespace term
