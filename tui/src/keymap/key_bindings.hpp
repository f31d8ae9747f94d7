#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/src/config.hpp"
#include "term/src/key.hpp"
#include "tui/src/keymap/hotkey_table.hpp"
#include "tui/src/keymap/key_table.hpp"

namespace pelbrook::tui {

// The main screen's keys with the configuration's `[keys]` applied: each named command takes the
// keys given instead of its own (none unbinds it). Refused, with a message naming the entry: an
// unknown command or key name, Ctrl+c (it always quits), a key given to two commands, and a key
// that is both a command's and a hotkey's (the hotkey could never be pressed).
std::expected<std::vector<MainKey>, std::string> bind_main_keys(std::vector<MainKey> keys,
                                                                const std::vector<KeyBinding>& bindings,
                                                                const std::vector<Hotkey>& hotkeys);

// The command `event` gives: one bound to exactly that key first, else one bound to it without
// the Shift the event carries (terminals report "G" with or without it).
const MainKey* find_main_key(const std::vector<MainKey>& keys, const term::KeyEvent& event);

}  // namespace pelbrook::tui
