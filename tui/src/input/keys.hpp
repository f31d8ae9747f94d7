#pragma once

#include <string_view>
#include <vector>

#include "term/src/key.hpp"
#include "tui/src/keymap/key_table.hpp"

namespace pelbrook::tui {

struct App;

// The key tables `dispatch_key` goes through, one per screen; the help overlay lists them.
// The main screen's own keys, before `[keys]` in the configuration changes them.
const std::vector<MainKey>& default_main_keys();
const std::vector<DialogKey>& confirm_keys();
const std::vector<DialogKey>& order_details_keys();
const std::vector<DialogKey>& help_keys();

// The main screen's keys as they work now: as the configuration binds them once it is taken,
// else the screen's own.
const std::vector<MainKey>& current_main_keys(const App& app);

// One key press on the main screen (no popup open). True when the program must quit.
bool normal_key(App& app, const term::KeyEvent& event);

// One key press, given to the open popup if there is one, else to the main screen. True when
// the program must quit.
bool dispatch_key(App& app, const term::KeyEvent& event);

// The main screen's actions that other keys and popups reuse.
void close_or_cancel(App& app);
void open_account_switcher(App& app);

}  // namespace pelbrook::tui
