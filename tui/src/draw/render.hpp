#pragma once

#include "term/src/frame.hpp"
#include "term/src/rect.hpp"

namespace pelbrook::tui {

struct App;

// Draws one whole frame of the main screen into `area`, and the popup of the current mode over
// it. Reads `app`; the only things it moves are the tables' scroll offsets, so that the selected
// rows stay in view.
void render(term::Frame& frame, term::Rect area, App& app);

}  // namespace pelbrook::tui
