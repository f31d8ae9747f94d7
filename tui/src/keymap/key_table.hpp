#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "term/src/key.hpp"

namespace pelbrook::tui {

struct App;

// A screen's keys are data: its key handling dispatches through its table and the help overlay
// lists the same table, so the two can never disagree.

// One line of the help overlay: the keys, and what they do.
struct KeyHelp {
    std::string keys;
    std::string what;

    bool operator==(const KeyHelp&) const = default;
};

// One screen's keys under its title.
struct KeyHelpSection {
    std::string title;
    std::vector<KeyHelp> rows;
};

// A key as the screen names it: arrows as ↑ ↓ ← →, other keys by their configuration name
// ("PgDn", "Shift+Tab", "q").
std::string key_label(const term::KeyEvent& key);

// One key of a popup: a key with Shift in the table matches only with Shift; one without matches
// whatever the modifiers. An entry without keys takes every other printable character, and
// `typed` says which in the help ("letters").
struct DialogKey {
    std::vector<term::KeyEvent> keys;
    std::string_view what;
    void (*action)(App&, const term::KeyEvent&);
    std::string_view typed = {};
};

// One main-screen command: its name in `[keys]`, the keys that give it, what it does (for the
// help), and its hint on the status line. Hints with the same word next to each other share one
// ("↑↓:select").
struct MainKey {
    // When the status line offers the hint: Idle is connected or disconnected, not connecting.
    enum class Shown : std::uint8_t { Never, Connected, Disconnected, Idle, Always };

    std::string_view name;
    // A character key is held without Shift (the character says it: "G", "!"), and with Ctrl in
    // lower case, as terminals send it.
    std::vector<term::KeyEvent> keys;
    std::string_view what;
    bool (*action)(App&);
    std::string_view hint = {};
    // The lower, the longer the hint stays when the line is short; 0 stays at every width.
    int rank = 0;
    Shown shown = Shown::Never;
};

// Runs the first entry that takes `event`; false when none does.
bool dispatch_dialog_key(std::span<const DialogKey> table, App& app, const term::KeyEvent& event);

// The table as the help overlay lists it.
std::vector<KeyHelp> dialog_key_help(std::span<const DialogKey> table);

}  // namespace pelbrook::tui
