#pragma once

#include <vector>

#include "term/src/frame.hpp"
#include "term/src/rect.hpp"
#include "tui/src/keymap/key_table.hpp"

namespace pelbrook::tui {

struct App;

// Every screen's keys, read from the tables the key handling goes through, with the configured
// hotkeys as the program reads them.
std::vector<KeyHelpSection> help_sections(const App& app);

// The help overlay over `area`: sections flow down as many columns as the width holds; what does
// not fit scrolls from `help_scroll`, which is kept in range, and `help_page` is set to the lines
// shown.
void draw_help(term::Frame& frame, term::Rect area, App& app);

}  // namespace pelbrook::tui
