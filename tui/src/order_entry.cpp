#include "tui/src/order_entry.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "tui/src/app.hpp"
#include "tui/src/format.hpp"
#include "tui/src/order_view.hpp"

namespace pelbrook::tui {

namespace {

// The symbol of the selected row of the focused table, if it has one.
std::optional<std::string> selected_symbol(const App& app) {
    if (app.orders_focused) {
        if (!app.orders_table.selected) return std::nullopt;
        const auto orders = sorted_order_refs(app.session_orders);
        const std::size_t row = *app.orders_table.selected;
        return row < orders.size() ? orders[row]->instrument : std::nullopt;
    }
    if (!app.positions_table.selected) return std::nullopt;
    const std::size_t row = *app.positions_table.selected;
    return row < app.state.positions.size() ? app.state.positions[row].symbol : std::nullopt;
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
    if (!candidate || candidate->empty()) candidate = app.active_symbol;
    const std::string symbol = candidate.value_or("");
    app.order_entry = OrderEntry{};
    app.order_entry.side = side;
    if (!symbol.empty()) {
        app.order_entry.symbol = symbol;
        app.order_entry.focus = OrderEntry::quantity_field;
        if (const auto quote = app.state.quotes.find(symbol); quote != app.state.quotes.end()) {
            const auto side_price = side == OrderSide::Buy ? quote->second.ask : quote->second.bid;
            if (const auto price = side_price ? side_price : quote->second.last) {
                app.order_entry.price = fixed(*price, 2);
            }
        }
        (void)app.handle->subscribe_quotes({symbol});
    }
    app.mode = Mode::OrderEntry;
}

void order_entry_key(App& app, const term::KeyEvent& event) {
    if (event.code == term::Key::Esc) app.mode = Mode::Normal;
}

}  // namespace pelbrook::tui
