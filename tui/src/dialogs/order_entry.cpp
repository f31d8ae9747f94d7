/*
 * Runs the order entry dialog. It opens the dialog with a side and symbol, keeps the price on the
 * live quote, filters typed characters and turns the fields into a `PlaceOrder`.
 * `open_order_entry` resets the dialog state. `order_entry_key` dispatches each key through a
 * static table and then calls `follow_quote`, so the price tracks the quote until the trader edits
 * it. `send_order` checks symbol, quantity and price against the instrument's grid and hands the
 * order to `execute_or_confirm`.
 */
#include "tui/src/dialogs/order_entry.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "tui/src/app/app.hpp"
#include "tui/src/text/format.hpp"
#include "tui/src/text/text_field.hpp"
#include "tui/src/trading/commands.hpp"
#include "tui/src/trading/order_view.hpp"
#include "tui/src/trading/pricing.hpp"
#include "tui/src/trading/selection.hpp"

namespace pelbrook::tui {

namespace {

using term::Key;
using term::KeyCode;

// The price a new order on `side` starts from: the ask for a buy, the bid for a sell, the last
// trade when that side is missing; with the instrument's decimals. Nothing without a quote.
std::optional<std::string> quoted_price(const App& app, const std::string& symbol, OrderSide side) {
    // Callers pass the symbol already trimmed and upper-cased.
    const auto quote = app.state.quotes.find(symbol);
    if (quote == app.state.quotes.end()) return std::nullopt;
    const auto side_price = side == OrderSide::Buy ? quote->second.ask : quote->second.bid;
    // A buy with no ask, or a sell with no bid, falls back to the last trade. A zero, negative or
    // non-finite price gives nothing, and the field keeps its text.
    const auto price = side_price ? side_price : quote->second.last;
    if (!price || !std::isfinite(*price) || *price <= 0.0) return std::nullopt;
    return price_text(app, symbol, price);
}

// A positive decimal written without anything around it (after trimming).
std::optional<Decimal> positive_decimal(std::string_view text) {
    // Values whose units are zero or negative are refused along with anything `parse_decimal`
    // rejects.
    const auto value = parse_decimal(trimmed(text));
    if (!value || value->units <= 0) return std::nullopt;
    return value;
}

// Only ASCII letters change; other bytes, including those of multi-byte UTF-8 characters, pass
// through as they are.
std::string upper_ascii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

void send_order(App& app) {
    OrderEntry& entry = app.order_entry;
    // While an earlier order from the dialog waits for its answer, Enter is ignored.
    if (entry.sending) return;
    if (!app.handle) {
        entry.message = "Not connected";
        return;
    }
    // Trimming and upper-casing make "aapl " and "AAPL" the same symbol.
    const std::string symbol = upper_ascii(trimmed(entry.symbol));
    if (symbol.empty()) {
        entry.message = "Enter symbol";
        return;
    }
    const InstrumentGrid grid = grid_for(app, symbol);
    const auto typed_quantity = positive_decimal(entry.quantity);
    if (!typed_quantity) {
        entry.message = "Enter valid quantity";
        return;
    }
    // The typed quantity must already lie on the grid. It is snapped and compared, so a value the
    // snap changes or rejects, such as 1.5 with a step of 1, is refused with the step in the
    // message.
    const auto quantity = quantity_on_grid(typed_quantity->to_double(), grid);
    if (!quantity || !(*quantity == *typed_quantity)) {
        entry.message = fmt::format("Quantity must be a multiple of {} for {}", grid.quantity_step.text(), symbol);
        return;
    }
    std::optional<Decimal> limit_price;
    if (entry.order_type == OrderKind::Limit) {
        const auto typed_price = positive_decimal(entry.price);
        if (!typed_price) {
            entry.message = "Enter valid price";
            return;
        }
        // The typed price is checked against the market before it is rounded.
        if (auto allowed = check_typed_price(app, symbol, entry.side, typed_price->to_double()); !allowed) {
            entry.message = allowed.error();
            return;
        }
        // A buy rounds up and a sell rounds down onto the price grid; a result of zero or below is
        // refused.
        limit_price = price_on_grid(typed_price->to_double(), grid,
                                    entry.side == OrderSide::Buy ? Rounding::Up : Rounding::Down);
        if (!limit_price || limit_price->units <= 0) {
            entry.message = "Enter valid price";
            return;
        }
    }
    OrderRequest request{.symbol = symbol,
                         .side = entry.side,
                         .kind = entry.order_type,
                         .quantity = *quantity,
                         .limit_price = limit_price,
                         .tif = entry.tif,
                         .account = std::nullopt,
                         .position_effect = std::nullopt,
                         .instrument_id = std::nullopt};
    // Confirmation is asked only for a market order while the configuration's `confirm.market` is
    // on; the question is worded for that case.
    const bool market = entry.order_type == OrderKind::Market;
    const std::string question = fmt::format("Send {} at market?", describe(request, grid.price_decimals));
    execute_or_confirm(app,
                       PlaceOrder{.request = std::move(request),
                                  .origin = entry.side == OrderSide::Buy ? "Buy" : "Sell",
                                  .from_dialog = true},
                       market && app.config.tui.confirm.market, question);
}

// Relies on symbol, quantity and price being numbered 0 to 2, ahead of the choice fields.
bool is_text_field(int focus) { return focus <= OrderEntry::price_field; }

std::string* focused_text(OrderEntry& entry) {
    switch (entry.focus) {
        case OrderEntry::symbol_field: return &entry.symbol;
        case OrderEntry::quantity_field: return &entry.quantity;
        case OrderEntry::price_field: return &entry.price;
        default: return nullptr;
    }
}

// Leaving a filled symbol field subscribes to its quotes so the price can follow. Shift+Tab adds
// fields − 1 (5), so from symbol (0) it lands on time in force (5), and Tab from 5 wraps to 0.
void move_focus(App& app, bool backward) {
    OrderEntry& entry = app.order_entry;
    if (entry.focus == OrderEntry::symbol_field && !entry.symbol.empty()) post_subscribe(app, entry.symbol);
    constexpr int fields = OrderEntry::tif_field + 1;
    entry.focus = (entry.focus + (backward ? fields - 1 : 1)) % fields;
}

void type_char(OrderEntry& entry, char32_t c) {
    switch (entry.focus) {
        case OrderEntry::symbol_field:
            // Symbol letters are upper-cased as typed; other characters go in unchanged.
            append_char(entry.symbol, c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c);
            break;
        case OrderEntry::quantity_field:
        case OrderEntry::price_field:
            // Quantity and price take only digits and "."; a second dot is accepted here and
            // judged when sending.
            if ((c >= U'0' && c <= U'9') || c == U'.') append_char(*focused_text(entry), c);
            break;
        default: break;
    }
}

void type_key(App& app, char32_t c) {
    type_char(app.order_entry, c);
    // Any key routed here while the price field has focus, even one the filter drops, marks the
    // price as edited and stops it following the quote.
    if (app.order_entry.focus == OrderEntry::price_field) app.order_entry.price_edited = true;
}

void erase_key(App& app) {
    OrderEntry& entry = app.order_entry;
    if (std::string* text = focused_text(entry)) remove_last_char(*text);
    // Backspace on the price also stops the following, so an emptied price stays empty.
    if (entry.focus == OrderEntry::price_field) entry.price_edited = true;
}

}  // namespace

std::string_view side_text(OrderSide side) { return side_word(side); }
std::string_view order_kind_text(OrderKind kind) { return kind == OrderKind::Limit ? "LIMIT" : "MARKET"; }
std::string_view tif_text(TimeInForce tif) { return tif == TimeInForce::Day ? "DAY" : "GTC"; }

// Requires a connection. The symbol is the selected one, else the active symbol, else empty, and
// then focus stays on the symbol field.
void open_order_entry(App& app, OrderSide side) {
    if (!app.handle) {
        app.status = "Not connected — press c to connect";
        return;
    }
    auto candidate = selected_symbol(app);
    if (!candidate || candidate->empty()) candidate = app.active_symbol;
    const std::string symbol = candidate.value_or("");
    // The reset clears the previous dialog, including `sending`, `price_edited` and any message.
    app.order_entry = OrderEntry{};
    app.order_entry.side = side;
    if (!symbol.empty()) {
        app.order_entry.symbol = symbol;
        app.order_entry.focus = OrderEntry::quantity_field;
        // The active symbol's quotes are already coming.
        if (symbol != app.active_symbol) post_subscribe(app, symbol);
    }
    app.mode = Mode::OrderEntry;
    // Fills the price at once when a usable quote is already known.
    follow_quote(app);
}

void follow_quote(App& app) {
    OrderEntry& entry = app.order_entry;
    // Until the price is edited, each call replaces it whenever a usable quote exists; without a
    // quote, the field keeps what it had.
    if (entry.price_edited || entry.symbol.empty()) return;
    if (auto price = quoted_price(app, upper_ascii(trimmed(entry.symbol)), entry.side)) entry.price = std::move(*price);
}

// Only the side, order type and time-in-force fields flip; on a text field this does nothing.
void toggle_oe_field(App& app) {
    OrderEntry& entry = app.order_entry;
    switch (entry.focus) {
        case OrderEntry::side_field:
            // Flipping the side changes which quote price `follow_quote` uses next: the ask for a
            // buy, the bid for a sell.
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

// Built once on the first call and reused; the entry with an empty key list hands the pressed
// character to `type_key`.
const std::vector<DialogKey>& order_entry_keys() {
    static const std::vector<DialogKey> keys = {
        {{{Key::Esc}}, "close the dialog", [](App& app, const term::KeyEvent&) { app.mode = Mode::Normal; }},
        {{{Key::Enter}}, "send the order", [](App& app, const term::KeyEvent&) { send_order(app); }},
        {{{Key::Tab, term::KeyModifiers::Shift}},
         "previous field",
         [](App& app, const term::KeyEvent&) { move_focus(app, true); }},
        {{{Key::Tab}}, "next field", [](App& app, const term::KeyEvent&) { move_focus(app, false); }},
        {{{Key::Left}, {Key::Right}, {KeyCode::character(' ')}},
         "flip side, type or time in force",
         [](App& app, const term::KeyEvent& event) {
             // In the symbol a space is typed; in the numbers it is filtered out like any
             // other non-digit.
             if (event.code.is_char() && is_text_field(app.order_entry.focus)) {
                 type_key(app, event.code.ch);
             } else {
                 toggle_oe_field(app);
             }
         }},
        {{{Key::Backspace}},
         "delete the last character",
         [](App& app, const term::KeyEvent&) { erase_key(app); }},
        {{},
         "type into the field",
         [](App& app, const term::KeyEvent& event) { type_key(app, event.code.ch); },
         "letters, digits, ."},
    };
    return keys;
}

void order_entry_key(App& app, const term::KeyEvent& event) {
    dispatch_dialog_key(order_entry_keys(), app, event);
    // While the dialog stays open, every key refreshes the price, so side flips and new quotes
    // reach the field; a key that closed the dialog skips this.
    if (app.mode == Mode::OrderEntry) follow_quote(app);
}

}  // namespace pelbrook::tui
