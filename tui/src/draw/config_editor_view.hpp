#pragma once

#include "term/src/frame.hpp"
#include "term/src/rect.hpp"

namespace pelbrook::tui {

struct App;

// The configuration editor popup over `area`: the selected broker's connection fields, the
// account, the live-trading choice, the debug-log path and the reconnect settings; the password
// as one "*" per byte.
void draw_config_editor(term::Frame& frame, term::Rect area, const App& app);

}  // namespace pelbrook::tui
