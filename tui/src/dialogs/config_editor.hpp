#pragma once

#include <vector>

#include "term/src/key.hpp"
#include "tui/src/app/config_editor_state.hpp"
#include "tui/src/keymap/key_table.hpp"

namespace pelbrook::tui {

struct App;

// The editor's keys, which `config_editor_key` dispatches through.
const std::vector<DialogKey>& config_editor_keys();

// One key press while the configuration editor is open.
void config_editor_key(App& app, const term::KeyEvent& event);

// On the broker, allow-live or auto-reconnect field, flips its value; elsewhere nothing.
void toggle_cfg_field(App& app);

// The account switcher's keys, which `account_switch_key` dispatches through.
const std::vector<DialogKey>& account_switch_keys();

// One key press while the account switcher is open.
void account_switch_key(App& app, const term::KeyEvent& event);

}  // namespace pelbrook::tui
