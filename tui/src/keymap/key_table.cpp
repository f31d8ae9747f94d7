/*
 * Key tables drive both key handling and the help overlay. dispatch_dialog_key walks a DialogKey
 * table in order and runs the first entry that takes the event. dialog_key_help walks the same
 * table to make one help row per entry, so table order sets both priority and help order.
 */
#include "tui/src/keymap/key_table.hpp"

namespace pelbrook::tui {

namespace {

using term::Key;
using term::KeyModifiers;

// An entry with no keys takes any character. Otherwise a listed key takes an event with the same
// code unless the key carries Shift and the event does not.
bool takes(const DialogKey& entry, const term::KeyEvent& event) {
    if (entry.keys.empty()) return event.code.is_char();
    for (const auto& key : entry.keys) {
        if (key.code != event.code) continue;
        if (!term::has(key.modifiers, KeyModifiers::Shift) || term::has(event.modifiers, KeyModifiers::Shift))
            return true;
    }
    return false;
}

std::string joined_labels(const std::vector<term::KeyEvent>& keys) {
    std::string text;
    for (const auto& key : keys) {
        if (!text.empty()) text += ' ';
        text += key_label(key);
    }
    return text;
}

}  // namespace

std::string key_label(const term::KeyEvent& key) {
    // describe is given a placeholder 'a' with the event's modifiers, and its last character is
    // popped, so only the modifier prefix is kept for the arrow or name that follows.
    std::string prefix = term::describe(term::KeyEvent{term::KeyCode::character('a'), key.modifiers});
    prefix.pop_back();
    switch (key.code.key) {
        case Key::Up: return prefix + "↑";
        case Key::Down: return prefix + "↓";
        case Key::Left: return prefix + "←";
        case Key::Right: return prefix + "→";
        default: return prefix + term::key_name(key.code);
    }
}

bool dispatch_dialog_key(std::span<const DialogKey> table, App& app, const term::KeyEvent& event) {
    for (const auto& entry : table) {
        if (!takes(entry, event)) continue;
        entry.action(app, event);
        return true;
    }
    return false;
}

std::vector<KeyHelp> dialog_key_help(std::span<const DialogKey> table) {
    std::vector<KeyHelp> rows;
    for (const auto& entry : table) {
        // Entries that take any character show their typed text, such as "letters". Keyed entries
        // show every key's label, joined by spaces.
        rows.push_back(KeyHelp{entry.keys.empty() ? std::string(entry.typed) : joined_labels(entry.keys),
                               std::string(entry.what)});
    }
    return rows;
}

}  // namespace pelbrook::tui
