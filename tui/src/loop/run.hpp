#pragma once

#include "term/src/terminal.hpp"
#include "tui/src/app/app.hpp"

namespace pelbrook::tui {

// Owns the terminal until the user quits. It sleeps until a key, a resize, broker news or a
// deadline of the screen (next_deadline); then takes in what arrived (tick), draws a frame (one
// that changes nothing writes nothing) and handles one key. Broker news draws at once after a
// quiet spell and at most once per `refresh_ms` in a burst. Returns the first terminal error's
// text.
term::IoResult<void> run_tui(App& app);

// One round's work before drawing: the connect result, every waiting broker event (orders go to
// the journal first), the session order map, valid selections and the active symbol.
void tick(App& app);

}  // namespace pelbrook::tui
