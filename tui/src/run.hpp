#pragma once

#include "term/src/terminal.hpp"
#include "tui/src/app.hpp"

namespace pelbrook::tui {

// Owns the terminal until the user quits: each round takes in what arrived (tick), draws a
// frame and waits up to `refresh_ms` for one key. Returns the first terminal error's text.
term::IoResult<void> run_tui(App& app);

// One round's work before drawing: the connect result, every waiting broker event (orders go to
// the journal first), the session order map, valid selections and the active symbol.
void tick(App& app);

}  // namespace pelbrook::tui
