/*
 * Keeps the positions and orders table selections as row identities rather than row indices, so a
 * selection stays on its row when rows are rebuilt or reordered. Positions are identified by
 * position_id and orders by order_key. Each move finds the current row by scanning for the stored
 * identity, picks a new row, and stores that row's identity back. The orders table's row order is
 * the order sorted_order_refs returns, so the lookup and the indexing must use the same sorted
 * list. place_selections turns the identities back into row indices for drawing.
 */
#include "tui/src/trading/selection.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "tui/src/app/app.hpp"
#include "tui/src/trading/hotkeys.hpp"
#include "tui/src/trading/order_view.hpp"

namespace pelbrook::tui {

namespace {

// A linear scan where the first match wins, so positions sharing an identity all resolve to the
// earliest one. It returns nullopt when nothing is selected or the identity is no longer in the
// list.
std::optional<std::size_t> position_row(const App& app) {
    if (!app.selected_position) return std::nullopt;
    const auto& positions = app.state.positions;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (position_id(positions[i]) == *app.selected_position) return i;
    }
    return std::nullopt;
}

// The returned index counts into `orders` as passed, so the caller must index that same list or
// the row will be a different order.
std::optional<std::size_t> order_row(const App& app, const std::vector<const Order*>& orders) {
    if (!app.selected_order) return std::nullopt;
    for (std::size_t i = 0; i < orders.size(); ++i) {
        if (order_key(*orders[i]) == app.selected_order) return i;
    }
    return std::nullopt;
}

// Wraps in both directions by correcting the sign of the remainder. For example, current 0, rows
// -1, count 5 gives -1 % 5 = -1, plus 5 gives 4, the last row. Signed arithmetic keeps a negative
// `rows` from wrapping through size_t. `count` must not be zero; every caller returns early on an
// empty table.
std::size_t step(std::optional<std::size_t> current, int rows, std::size_t count) {
    // With no current row, the first row is chosen whatever the direction.
    if (!current) return 0;
    const auto size = static_cast<long long>(count);
    const long long moved = (static_cast<long long>(*current) + rows) % size;
    return static_cast<std::size_t>(moved < 0 ? moved + size : moved);
}

}  // namespace

std::string position_id(const Position& position) {
    std::string code = position_code(position);
    // An empty code falls back to the symbol, and to "" when the symbol is unset, so positions
    // with neither share one identity.
    return code.empty() ? position.symbol.value_or("") : code;
}

const Position* selected_position(const App& app) {
    const auto row = position_row(app);
    return row ? &app.state.positions[*row] : nullptr;
}

const Order* selected_order(const App& app) {
    if (!app.selected_order) return nullptr;
    // Found by key in the session's map rather than through the sorted list, so the sort order
    // plays no part here.
    const auto found = app.session_orders.find(*app.selected_order);
    return found == app.session_orders.end() ? nullptr : &found->second;
}

std::optional<std::string> selected_symbol(const App& app) {
    if (app.orders_focused) {
        const Order* order = selected_order(app);
        // A selected order whose instrument is unset yields nullopt, the same as having no
        // selection.
        return order ? order->instrument : std::nullopt;
    }
    const Position* position = selected_position(app);
    return position ? position->symbol : std::nullopt;
}

void move_selection(App& app, int rows) {
    if (app.orders_focused) {
        const auto orders = sorted_order_refs(app.session_orders);
        if (orders.empty()) return;
        app.selected_order = order_key(*orders[step(order_row(app, orders), rows, orders.size())]);
        return;
    }
    const auto& positions = app.state.positions;
    if (positions.empty()) return;
    app.selected_position = position_id(positions[step(position_row(app), rows, positions.size())]);
}

void move_selection_by_page(App& app, int pages) {
    // The page is at least one row, even when the table reported showing none.
    const std::size_t page =
        std::max<std::size_t>(1, app.orders_focused ? app.orders_page : app.positions_page);
    const auto clamped = [&](std::optional<std::size_t> current, std::size_t count) {
        if (!current) return std::size_t{0};
        // Clamps instead of wrapping, and any non-negative `pages` moves down. For example,
        // current 3 with page 10 goes up to 0, or down with count 8 to min(13, 7) = 7.
        if (pages < 0) return *current > page ? *current - page : 0;
        return std::min(*current + page, count - 1);
    };
    if (app.orders_focused) {
        const auto orders = sorted_order_refs(app.session_orders);
        if (orders.empty()) return;
        app.selected_order = order_key(*orders[clamped(order_row(app, orders), orders.size())]);
        return;
    }
    const auto& positions = app.state.positions;
    if (positions.empty()) return;
    app.selected_position = position_id(positions[clamped(position_row(app), positions.size())]);
}

void select_edge(App& app, bool last) {
    if (app.orders_focused) {
        const auto orders = sorted_order_refs(app.session_orders);
        if (orders.empty()) return;
        // `last` picks back() and otherwise front(), so the front is the first row in the same
        // sorted order that move_selection uses.
        app.selected_order = order_key(last ? *orders.back() : *orders.front());
        return;
    }
    const auto& positions = app.state.positions;
    if (positions.empty()) return;
    app.selected_position = position_id(last ? positions.back() : positions.front());
}

void place_selections(App& app) {
    // An identity no longer present gives nullopt here, which the table receives as "no selected
    // row".
    app.positions_table.select(position_row(app));
    app.orders_table.select(order_row(app, sorted_order_refs(app.session_orders)));
}

}  // namespace pelbrook::tui
