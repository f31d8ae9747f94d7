#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/src/order_request.hpp"
#include "term/src/key.hpp"
#include "tui/src/keymap/key_table.hpp"

namespace pelbrook::tui {

struct App;

using OrderSide = Side;

// The dialog's words: "BUY"/"SELL", "LIMIT"/"MARKET", "DAY"/"GTC".
std::string_view side_text(OrderSide side);
std::string_view order_kind_text(OrderKind kind);
std::string_view tif_text(TimeInForce tif);

// The order entry dialog's state; a default-constructed value is the dialog after a reset.
struct OrderEntry {
    // Values of `focus`.
    static constexpr int symbol_field = 0;
    static constexpr int quantity_field = 1;
    static constexpr int price_field = 2;
    static constexpr int side_field = 3;
    static constexpr int order_type_field = 4;
    static constexpr int tif_field = 5;

    std::string symbol;
    std::string quantity;
    std::string price;
    std::string message;
    OrderSide side = OrderSide::Buy;
    OrderKind order_type = OrderKind::Limit;
    TimeInForce tif = TimeInForce::Day;
    int focus = symbol_field;
    // The trader changed the price: it no longer follows the quote (an emptied price stays empty).
    bool price_edited = false;
    // An order from the dialog waits for its answer: Enter does nothing until it comes.
    bool sending = false;

    bool operator==(const OrderEntry&) const = default;
};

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
