#pragma once

#include "term/src/key.hpp"

namespace pelbrook::tui {

struct App;

// One key press on the main screen (no popup open). True when the program must quit.
bool normal_key(App& app, const term::KeyEvent& event);

// One key press, given to the open popup if there is one, else to the main screen. True when
// the program must quit.
bool dispatch_key(App& app, const term::KeyEvent& event);

// The main screen's actions that other keys and popups reuse.
void close_or_cancel(App& app);
void open_account_switcher(App& app);

}  // namespace pelbrook::tui
