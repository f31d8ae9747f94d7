#pragma once

#include <string>

#include "core/src/config.hpp"
#include "term/src/frame.hpp"
#include "term/src/rect.hpp"
#include "term/src/text.hpp"

namespace pelbrook::tui {

struct App;

// The pieces of the main screen, top to bottom.
term::Line header_line(const App& app);
void draw_metrics(term::Frame& frame, term::Rect area, const App& app);
term::Line quote_line(const App& app);
void draw_positions_table(term::Frame& frame, term::Rect area, App& app);
void draw_orders_table(term::Frame& frame, term::Rect area, App& app);
term::Line status_line(const App& app);

// How the quote line names a hotkey: "S-!:buy×1", "M-1:sell×1", "S-C:½close".
std::string hotkey_label(const HotkeyBinding& binding);

}  // namespace pelbrook::tui
