#pragma once

#include <optional>
#include <string>

#include "core/src/types.hpp"

namespace pelbrook::tui {

struct App;

// A position's identity: its code (`uid`, else its key's `positionCode`), else its symbol.
std::string position_id(const Position& position);

// The selected rows, looked up by identity; null when nothing is selected or the row is gone.
const Position* selected_position(const App& app);
const Order* selected_order(const App& app);

// The symbol of the focused table's selected row, when it has one.
std::optional<std::string> selected_symbol(const App& app);

// Moves the focused table's selection one row up or down (wrapping). With nothing selected the
// first row is selected whichever way.
void move_selection(App& app, int rows);

// Moves the focused table's selection a page of rows (as many as it showed last) down or up
// (`pages` 1 or -1), stopping at the first and last rows. With nothing selected the first row is
// selected.
void move_selection_by_page(App& app, int pages);

// Selects the focused table's first or last row.
void select_edge(App& app, bool last);

// Gives each table's `selected` row index from the identities, for drawing; an identity no
// longer shown selects nothing.
void place_selections(App& app);

}  // namespace pelbrook::tui
