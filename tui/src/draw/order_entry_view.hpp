#pragma once

#include "term/src/frame.hpp"
#include "term/src/rect.hpp"

namespace pelbrook::tui {

struct App;

// The order entry popup over `area`: the symbol's quote, the text fields with the focused one
// marked "▌", the side / type / time-in-force choices and the dialog's message or help.
void draw_order_entry(term::Frame& frame, term::Rect area, const App& app);

}  // namespace pelbrook::tui
