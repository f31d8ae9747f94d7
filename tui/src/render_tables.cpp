/*
 * Draws the positions and orders tables of the main screen. For each table, visible_rows first
 * works out which slice of rows fits in the box and writes the scroll offset back into the App's
 * TableState. Only that slice is then built into term::Row values and rendered, with the selection
 * made relative to the slice. The orders table computes realised P&L over every session order on
 * each frame, so a row's figure does not depend on which rows are on screen. Finished orders are
 * drawn gray, while live ones are coloured by side and offer a cancel hint.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "term/src/block.hpp"
#include "term/src/layout.hpp"
#include "term/src/table.hpp"
#include "tui/src/app.hpp"
#include "tui/src/format.hpp"
#include "tui/src/order_view.hpp"
#include "tui/src/pnl.hpp"
#include "tui/src/pricing.hpp"
#include "tui/src/render_parts.hpp"

namespace pelbrook::tui {

namespace {

using term::Color;
using term::Constraint;
using term::Line;
using term::Span;

// The rows of a table that are on screen. Only these are built, so a long session draws as
// fast as a short one.
struct Window {
    std::size_t first = 0;
    std::size_t count = 0;
    // The selection relative to `first`, when the selected row is on screen.
    std::optional<std::size_t> selected;
};

// The focused table gets a cyan border and the other a gray one.
term::Block table_box(std::string title, bool focused) {
    return term::Block()
        .borders(term::Borders::All)
        .title(Line(std::move(title)))
        .border_style(term::fg(focused ? Color::Cyan : Color::Gray));
}

// Scrolls `state` so its selection is in view among the rows that fit under the header inside
// the box, and says which rows those are.
Window visible_rows(term::Rect area, std::size_t rows, term::TableState& state) {
    // inner(1, 1) strips the border, and one more line goes to the header. A 10-line area leaves 8
    // inner lines and 7 body rows; a box with one inner line or fewer has no body.
    const term::Rect inner = area.inner(1, 1);
    const std::size_t body = inner.height > 1 ? inner.height - 1u : 0u;
    Window window;
    // Clamped to rows so that rows minus first below cannot wrap around.
    window.first = std::min(term::scroll_offset(rows, body, state.selected, state.offset), rows);
    window.count = std::min(body, rows - window.first);
    // Stored back so the next frame scrolls from where this one stopped.
    state.offset = window.first;
    // Example: first 14, count 7 and selection 20 give highlighted row 6. A selection outside 14
    // to 20 highlights nothing.
    if (state.selected && *state.selected >= window.first && *state.selected < window.first + window.count) {
        window.selected = *state.selected - window.first;
    }
    return window;
}

void draw_window(term::Frame& frame, term::Rect area, term::Table table, const Window& window) {
    // A fresh state carries only the relative selection, because the table passed in already holds
    // just the window's rows.
    term::TableState shown;
    shown.selected = window.selected;
    frame.render_stateful_widget(
        std::move(table).highlight_style(term::fg_on(Color::White, Color::Blue).bold()), area, shown);
}

Line cell(std::string text, term::Style style = {}) { return Line(Span(std::move(text), style)); }

// Falls back to the position key's code and then to "?", so every row has a symbol to compare with
// the active one.
std::string position_symbol(const Position& position) {
    if (position.symbol) return *position.symbol;
    if (position.positionKey && position.positionKey->positionCode)
        return *position.positionKey->positionCode;
    return "?";
}

term::Row position_row(const Position& position, const App& app) {
    const std::string symbol = position_symbol(position);
    const double quantity = position.quantity.value_or(0.0);
    const bool active = app.active_symbol && *app.active_symbol == symbol;
    // The close hint appears only on a non-zero position, and only while the positions table has
    // focus.
    const bool show_hint = quantity != 0.0 && !app.orders_focused;
    return term::Row{
        cell(symbol, term::fg(active ? Color::Cyan : Color::White).bold()),
        cell(quantity_text(quantity), term::fg(quantity >= 0.0 ? Color::Green : Color::Red).bold()),
        cell(price_text(app, symbol, position.cost), term::fg(Color::White)),
        cell(fmt(position.costBasis), term::fg(Color::White)),
        cell(show_hint ? "x:close" : "", term::fg(Color::Gray)),
    };
}

// The Time column: the hours, minutes and seconds of an ISO date-time, else the text itself.
std::string order_time_text(const Order& order) {
    if (!order.transactionTime && !order.issueTime) return "--";
    const std::string_view time = order_time_key(order);
    // Characters 11 to 18 of a text like YYYY-MM-DDTHH:MM:SS are the clock time; a shorter key is
    // shown whole.
    return std::string(time.size() >= 19 ? time.substr(11, 8) : time);
}

std::string pnl_text(const std::optional<double>& pnl) {
    if (!pnl) return "";
    // Zero and gains get an explicit plus; losses keep the sign that fixed gives them.
    return *pnl >= 0.0 ? "+" + fixed(*pnl, 2) : fixed(*pnl, 2);
}

term::Row order_row(const Order& order, const std::unordered_map<std::string, double>& realised,
                    const App& app) {
    const bool orders_focused = app.orders_focused;
    std::optional<double> pnl;
    // An order without a key gets no P&L and an empty Id cell.
    const auto key = order_key(order);
    if (key) {
        if (const auto found = realised.find(*key); found != realised.end()) pnl = found->second;
    }
    const bool finished = is_finished(order);
    // Quantity is shown unsigned, because the Side column carries the direction.
    const std::string quantity = quantity_text(std::fabs(order.quantity.value_or(0.0)));
    const std::string side = order.side.value_or("?");
    const std::string symbol = order.instrument.value_or("");
    const std::string limit = price_text(app, symbol, order.limitPrice);
    const std::string fill = price_text(app, symbol, order.averagePrice);
    const std::string id = key.value_or("");

    // A finished order's row is gray throughout except for a P&L coloured by its sign, and it
    // offers no action.
    if (finished) {
        const term::Style pnl_style = pnl ? term::fg(*pnl >= 0.0 ? Color::Green : Color::Red) : term::Style{};
        return term::Row(
            {cell(id), cell(order.instrument.value_or("?")), cell(side), cell(order.type.value_or("?")),
             cell(quantity), cell(limit), cell(fill), cell(pnl_text(pnl), pnl_style),
             cell(order.status.value_or("?")), cell(order_time_text(order)), cell("")},
            term::fg(Color::Gray));
    }
    const term::Style white = term::fg(Color::White);
    // On a live order the side is green for BUY and red for anything else. The cancel hint shows
    // only while the orders table has focus.
    return term::Row{
        cell(id, white),
        cell(order.instrument.value_or("?"), white),
        cell(side, term::fg(side == "BUY" ? Color::Green : Color::Red).bold()),
        cell(order.type.value_or("?"), white),
        cell(quantity, white),
        cell(limit, white),
        cell(fill, white),
        cell(pnl_text(pnl), white),
        cell(order.status.value_or("?"), term::fg(Color::Cyan)),
        cell(order_time_text(order), white),
        cell(orders_focused ? "x:cancel" : "", white),
    };
}

}  // namespace

void draw_positions_table(term::Frame& frame, term::Rect area, App& app) {
    const auto& positions = app.state.positions;
    const bool focused = !app.orders_focused;
    const Window window = visible_rows(area, positions.size(), app.positions_table);

    std::vector<term::Row> rows;
    rows.reserve(window.count);
    // Only the window's rows are built. Indices stay within positions because count never exceeds
    // rows minus first.
    for (std::size_t i = window.first; i < window.first + window.count; ++i) {
        rows.push_back(position_row(positions[i], app));
    }
    const std::string title = focused ? ::fmt::format(" Positions ({}) — Tab:switch ", positions.size())
                                      : ::fmt::format(" Positions ({}) ", positions.size());
    auto table =
        term::Table(std::move(rows))
            .header(
                term::Row{"Symbol", "Qty", "Cost", "Cost Basis", ""}.styled(term::fg(Color::Yellow).bold()))
            .widths({Constraint::percentage(28), Constraint::percentage(15), Constraint::percentage(20),
                     Constraint::percentage(22), Constraint::percentage(15)})
            .block(table_box(title, focused));
    draw_window(frame, area, std::move(table), window);
}

void draw_orders_table(term::Frame& frame, term::Rect area, App& app) {
    const std::vector<const Order*> orders = sorted_order_refs(app.session_orders);
    // Computed over the full list rather than the window, because matching a close needs every
    // opening lot.
    const auto realised = realised_pnl(orders);
    const bool focused = app.orders_focused;
    const Window window = visible_rows(area, orders.size(), app.orders_table);

    std::vector<term::Row> rows;
    rows.reserve(window.count);
    for (std::size_t i = window.first; i < window.first + window.count; ++i) {
        rows.push_back(order_row(*orders[i], realised, app));
    }
    // The count covers the whole session map, not only the rows on screen.
    const std::string title = focused ? ::fmt::format(" Orders ({}) — Tab:switch ", app.session_orders.size())
                                      : ::fmt::format(" Orders ({}) ", app.session_orders.size());
    auto table =
        term::Table(std::move(rows))
            .header(term::Row{"Id", "Symbol", "Side", "Type", "Qty", "Limit", "Fill", "P&L", "Status", "Time", ""}
                        .styled(term::fg(Color::Yellow).bold()))
            .widths({Constraint::percentage(8), Constraint::percentage(9), Constraint::percentage(6),
                     Constraint::percentage(7), Constraint::percentage(7), Constraint::percentage(9),
                     Constraint::percentage(9), Constraint::percentage(9), Constraint::percentage(11),
                     Constraint::percentage(10), Constraint::percentage(9)})
            .block(table_box(title, focused));
    draw_window(frame, area, std::move(table), window);
}

}  // namespace pelbrook::tui
