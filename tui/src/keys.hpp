#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "term/src/key.hpp"
#include "tui/src/key_table.hpp"

namespace pelbrook::tui {

struct App;

// One main-screen command: the keys that give it, what it does (for the help), and its hint on
// the status line. Hints with the same word next to each other share one ("↑↓:select").
struct MainKey {
    // When the status line offers the hint: Idle is connected or disconnected, not connecting.
    enum class Shown : std::uint8_t { Never, Connected, Disconnected, Idle, Always };

    std::vector<term::KeyCode> keys;
    std::string_view what;
    bool (*action)(App&);
    std::string_view hint = {};
    // The lower, the longer the hint stays when the line is short; 0 stays at every width.
    int rank = 0;
    Shown shown = Shown::Never;
};

// The key tables `dispatch_key` goes through, one per screen; the help overlay lists them.
const std::vector<MainKey>& main_keys();
const std::vector<DialogKey>& confirm_keys();
const std::vector<DialogKey>& order_details_keys();
const std::vector<DialogKey>& help_keys();

// One key press on the main screen (no popup open). True when the program must quit.
bool normal_key(App& app, const term::KeyEvent& event);

// One key press, given to the open popup if there is one, else to the main screen. True when
// the program must quit.
bool dispatch_key(App& app, const term::KeyEvent& event);

// The main screen's actions that other keys and popups reuse.
void close_or_cancel(App& app);
void open_account_switcher(App& app);

}  // namespace pelbrook::tui
