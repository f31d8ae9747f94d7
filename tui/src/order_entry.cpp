/*
 * Drives the order-entry dialog. open_order_entry fills a fresh form from the focused table's
 * selected row, or else the active symbol, plus a quoted price. order_entry_key then edits,
 * toggles or moves between fields, and Enter checks the form and sends it through the broker
 * handle, leaving the outcome in the dialog's message. After every key but Esc and Enter an empty
 * price fills itself from the quote, so the dialog relies on the quote subscriptions made on
 * opening and on leaving the symbol field.
 */
#include "tui/src/order_entry.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "tui/src/app.hpp"
#include "tui/src/format.hpp"
#include "tui/src/order_view.hpp"
#include "tui/src/text_field.hpp"

namespace pelbrook::tui {

namespace {

using term::Key;

// The symbol of the selected row of the focused table, if it has one.
std::optional<std::string> selected_symbol(const App& app) {
    if (app.orders_focused) {
        if (!app.orders_table.selected) return std::nullopt;
        const auto orders = sorted_order_refs(app.session_orders);
        const std::size_t row = *app.orders_table.selected;
        // Rows count in sorted_order_refs order; a row past the end, such as row 5 of 3 orders,
        // gives nothing.
        return row < orders.size() ? orders[row]->instrument : std::nullopt;
    }
    if (!app.positions_table.selected) return std::nullopt;
    const std::size_t row = *app.positions_table.selected;
    return row < app.state.positions.size() ? app.state.positions[row].symbol : std::nullopt;
}

// The price a new order on `side` starts from: the ask for a buy, the bid for a sell, the last
// trade when that side is missing; with two decimals. Nothing without a quote or a price.
std::optional<std::string> quoted_price(const App& app, const std::string& symbol, OrderSide side) {
    const auto quote = app.state.quotes.find(symbol);
    if (quote == app.state.quotes.end()) return std::nullopt;
    const auto side_price = side == OrderSide::Buy ? quote->second.ask : quote->second.bid;
    // A sell with no bid but a last of 101.5 starts at "101.50".
    const auto price = side_price ? side_price : quote->second.last;
    if (!price) return std::nullopt;
    return fixed(*price, 2);
}

// An emptied price fills itself again as soon as the typed symbol has a quote.
void refill_price(App& app) {
    OrderEntry& entry = app.order_entry;
    // Only an empty price with a typed symbol is filled, so a price the trader typed is left
    // alone.
    if (!entry.price.empty() || entry.symbol.empty()) return;
    if (auto price = quoted_price(app, entry.symbol, entry.side)) entry.price = std::move(*price);
}

// A positive, finite decimal number written without anything around it (after trimming).
std::optional<double> positive_number(std::string_view text) {
    text = trimmed(text);
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // stop != end rejects trailing text such as "12abc" or "12.3.4", which parses only as far as
    // "12.3".
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    // NaN, infinities, zero and negatives are refused; !(value > 0.0) also catches NaN.
    if (!std::isfinite(value) || !(value > 0.0)) return std::nullopt;
    return value;
}

std::string upper_ascii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

void send_order(App& app) {
    OrderEntry& entry = app.order_entry;
    // Checks run connection, symbol, quantity, then price; the first failure sets the message and
    // nothing is sent.
    if (!app.handle) {
        entry.message = "Not connected";
        return;
    }
    // Trimmed and upper-cased before the check, so " aapl " is sent as "AAPL".
    const std::string symbol = upper_ascii(trimmed(entry.symbol));
    if (symbol.empty()) {
        entry.message = "Enter symbol";
        return;
    }
    const auto quantity = positive_number(entry.quantity);
    if (!quantity) {
        entry.message = "Enter valid quantity";
        return;
    }
    std::optional<double> limit_price;
    // Only a limit order needs and sends a price; a market order leaves limit_price empty whatever
    // the field holds.
    if (entry.order_type == OrderKind::Limit) {
        limit_price = positive_number(entry.price);
        if (!limit_price) {
            entry.message = "Enter valid price";
            return;
        }
    }
    const auto answer =
        app.handle->place_order(symbol, side_text(entry.side), order_kind_text(entry.order_type), *quantity,
                                limit_price, tif_text(entry.tif), std::nullopt, std::nullopt);
    // Success or error, the dialog stays open with the outcome shown.
    entry.message =
        answer ? fmt::format("Sent: {}", *answer) : fmt::format("Error: {}", answer.error().display());
}

// Decides whether a space types or toggles: every focus index up to price_field counts as text.
bool is_text_field(int focus) { return focus <= OrderEntry::price_field; }

std::string* focused_text(OrderEntry& entry) {
    switch (entry.focus) {
        case OrderEntry::symbol_field: return &entry.symbol;
        case OrderEntry::quantity_field: return &entry.quantity;
        case OrderEntry::price_field: return &entry.price;
        default: return nullptr;
    }
}

void move_focus(App& app, bool backward) {
    OrderEntry& entry = app.order_entry;
    // Leaving the symbol field with a symbol and a connection subscribes to its quotes, so a price
    // can arrive for refill_price.
    if (entry.focus == OrderEntry::symbol_field && !entry.symbol.empty() && app.handle) {
        // The answer does not matter: the dialog shows "no quote yet" until one arrives.
        (void)app.handle->subscribe_quotes({entry.symbol});
    }
    constexpr int fields = OrderEntry::tif_field + 1;
    // Going back from focus f gives (f + fields − 1) % fields, so back from 0 wraps to tif_field
    // and forward from tif_field wraps to 0.
    entry.focus = (entry.focus + (backward ? fields - 1 : 1)) % fields;
}

void type_char(OrderEntry& entry, char32_t c) {
    switch (entry.focus) {
        case OrderEntry::symbol_field:
            append_char(entry.symbol, c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c);
            break;
        case OrderEntry::quantity_field:
        case OrderEntry::price_field:
            // A second dot is let through here; positive_number refuses it when the order is sent.
            if ((c >= U'0' && c <= U'9') || c == U'.') append_char(*focused_text(entry), c);
            break;
        default: break;
    }
}

}  // namespace

std::string_view side_text(OrderSide side) { return side == OrderSide::Buy ? "BUY" : "SELL"; }
std::string_view order_kind_text(OrderKind kind) { return kind == OrderKind::Limit ? "LIMIT" : "MARKET"; }
std::string_view tif_text(TimeInForce tif) { return tif == TimeInForce::Day ? "DAY" : "GTC"; }

void open_order_entry(App& app, OrderSide side) {
    if (!app.handle) {
        app.status = "Not connected — press c to connect";
        return;
    }
    auto candidate = selected_symbol(app);
    // With no selected symbol the active symbol is used; with neither the form opens empty.
    if (!candidate || candidate->empty()) candidate = app.active_symbol;
    const std::string symbol = candidate.value_or("");
    // Rebuilt from scratch, so the previous entry's fields and message are dropped.
    app.order_entry = OrderEntry{};
    app.order_entry.side = side;
    if (!symbol.empty()) {
        app.order_entry.symbol = symbol;
        // A known symbol skips straight to the quantity.
        app.order_entry.focus = OrderEntry::quantity_field;
        if (auto price = quoted_price(app, symbol, side)) app.order_entry.price = std::move(*price);
        (void)app.handle->subscribe_quotes({symbol});
    }
    app.mode = Mode::OrderEntry;
}

void toggle_oe_field(App& app) {
    OrderEntry& entry = app.order_entry;
    switch (entry.focus) {
        case OrderEntry::side_field:
            entry.side = entry.side == OrderSide::Buy ? OrderSide::Sell : OrderSide::Buy;
            break;
        case OrderEntry::order_type_field:
            entry.order_type = entry.order_type == OrderKind::Limit ? OrderKind::Market : OrderKind::Limit;
            break;
        case OrderEntry::tif_field:
            entry.tif = entry.tif == TimeInForce::Day ? TimeInForce::Gtc : TimeInForce::Day;
            break;
        default: break;
    }
}

void order_entry_key(App& app, const term::KeyEvent& event) {
    OrderEntry& entry = app.order_entry;
    switch (event.code.key) {
        // Esc and Enter return early and skip the price refill.
        case Key::Esc: app.mode = Mode::Normal; return;
        case Key::Enter: send_order(app); return;
        case Key::Tab: move_focus(app, term::has(event.modifiers, term::KeyModifiers::Shift)); break;
        case Key::Left:
        case Key::Right: toggle_oe_field(app); break;
        case Key::Backspace:
            if (std::string* text = focused_text(entry)) remove_last_char(*text);
            break;
        case Key::Char:
            // A space toggles a choice; in the symbol it is typed, in the numbers it is
            // filtered out like any other non-digit.
            if (event.code.ch == U' ' && !is_text_field(entry.focus)) {
                toggle_oe_field(app);
            } else {
                type_char(entry, event.code.ch);
            }
            break;
        default: break;
    }
    // Runs after the other keys, so backspacing the price to empty refills it at once when a quote
    // exists.
    refill_price(app);
}

}  // namespace pelbrook::tui
