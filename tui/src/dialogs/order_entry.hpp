#pragma once

#include <string_view>
#include <vector>

#include "term/src/key.hpp"
#include "tui/src/app/order_entry_state.hpp"
#include "tui/src/keymap/key_table.hpp"

namespace pelbrook::tui {

struct App;

// The dialog's words: "BUY"/"SELL", "LIMIT"/"MARKET", "DAY"/"GTC".
std::string_view side_text(OrderSide side);
std::string_view order_kind_text(OrderKind kind);
std::string_view tif_text(TimeInForce tif);

// The dialog's keys, which `order_entry_key` dispatches through.
const std::vector<DialogKey>& order_entry_keys();

// One key press while the dialog is open.
void order_entry_key(App& app, const term::KeyEvent& event);

// On the side, order type or time in force field, flips its value; elsewhere nothing.
void toggle_oe_field(App& app);

// While the trader has not touched the price, it follows the live quote of the dialog's symbol.
void follow_quote(App& app);

// Opens the dialog for `side`, prefilled from the selected row (or the active symbol) and its
// quote. Without a connection it only sets the status line.
void open_order_entry(App& app, OrderSide side);

}  // namespace pelbrook::tui
