#pragma once

#include <cstdint>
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
// The active symbol's quote, sparkline and hotkeys, for a row `width` columns wide: the sparkline
// takes the room the hotkey legend leaves (a minute of it at least).
term::Line quote_line(const App& app, std::size_t width);
void draw_positions_table(term::Frame& frame, term::Rect area, App& app);
void draw_orders_table(term::Frame& frame, term::Rect area, App& app);
// The message and the key hints that fit in `width` columns.
term::Line status_line(const App& app, std::uint16_t width);

}  // namespace pelbrook::tui
