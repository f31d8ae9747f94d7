#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "term/src/block.hpp"
#include "term/src/layout.hpp"
#include "term/src/table.hpp"
#include "tui/src/app/app.hpp"
#include "tui/src/draw/render_parts.hpp"
#include "tui/src/text/format.hpp"
#include "tui/src/trading/order_view.hpp"
#include "tui/src/trading/pnl.hpp"
#include "tui/src/trading/pricing.hpp"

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

// The width inside a table's box.
std::uint16_t inner_width(term::Rect area) { return area.inner(1, 1).width; }

term::Block table_box(std::string title, bool focused) {
    return term::Block()
        .borders(term::Borders::All)
        .title(Line(std::move(title)))
        .border_style(term::fg(focused ? Color::Cyan : Color::Gray));
}

// Scrolls `state` so its selection is in view among the rows that fit under the header inside
// the box, and says which rows those are.
Window visible_rows(term::Rect area, std::size_t rows, term::TableState& state) {
    const term::Rect inner = area.inner(1, 1);
    const std::size_t body = inner.height > 1 ? inner.height - 1u : 0u;
    Window window;
    window.first = std::min(term::scroll_offset(rows, body, state.selected, state.offset), rows);
    window.count = std::min(body, rows - window.first);
    state.offset = window.first;
    if (state.selected && *state.selected >= window.first && *state.selected < window.first + window.count) {
        window.selected = *state.selected - window.first;
    }
    return window;
}

void draw_window(term::Frame& frame, term::Rect area, term::Table table, const Window& window) {
    term::TableState shown;
    shown.selected = window.selected;
    frame.render_stateful_widget(
        std::move(table).highlight_style(term::fg_on(Color::White, Color::Blue).bold()), area, shown);
}

// What a table's box says: its name, how many rows it has, and whether Tab leaves it.
struct TableTitle {
    std::string_view name;
    std::size_t rows;
    bool focused;
};

Line cell(std::string text, term::Style style = {}) { return Line(Span(std::move(text), style)); }

// Figures line up on their last digit.
Line number(std::string text, term::Style style = {}) {
    return cell(std::move(text), style).aligned(term::Alignment::Right);
}

term::Row header_row(std::vector<std::string> titles, const std::vector<bool>& numeric) {
    std::vector<Line> cells;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        cells.push_back(i < numeric.size() && numeric[i] ? number(std::move(titles[i])) : cell(std::move(titles[i])));
    }
    return term::Row(std::move(cells), term::fg(Color::Yellow).bold());
}

// Money to the cent; a loss that rounds to nothing is no loss ("+0.00", never "-0.00").
double cents(double value) { return std::round(value * 100.0) / 100.0 + 0.0; }

std::string signed_money(double value) {
    value = cents(value);
    return value >= 0.0 ? "+" + fixed(value, 2) : fixed(value, 2);
}

// A table's columns: each as wide as its widest cell, so that nothing is cut while the box has
// room (an id like "perm:1000001001" included), and as far apart as fits, up to three cells.
// When even one apart does not fit, the last columns give up cells first.
struct FittedColumns {
    std::vector<Constraint> widths;
    std::uint16_t spacing = 1;
};

FittedColumns fitted_columns(const term::Row& header, const std::vector<term::Row>& rows, std::uint16_t room) {
    std::vector<std::size_t> widest;
    for (const Line& title : header.cells) widest.push_back(title.width());
    for (const term::Row& row : rows) {
        for (std::size_t i = 0; i < widest.size() && i < row.cells.size(); ++i) {
            widest[i] = std::max(widest[i], row.cells[i].width());
        }
    }
    std::size_t total = 0;
    FittedColumns fitted;
    for (const std::size_t width : widest) {
        total += width;
        fitted.widths.push_back(Constraint::length(static_cast<std::uint16_t>(std::min<std::size_t>(width, room))));
    }
    // One gap between each two columns, and one before the blank filler at the right.
    const std::size_t gaps = widest.size();
    for (const std::uint16_t spacing : {3, 2}) {
        if (total + spacing * gaps <= room) {
            fitted.spacing = spacing;
            break;
        }
    }
    // What is left stays blank at the right instead of widening the last column.
    fitted.widths.push_back(Constraint::min(0));
    return fitted;
}

std::string position_symbol(const Position& position) {
    if (position.symbol) return *position.symbol;
    if (position.positionKey && position.positionKey->positionCode)
        return *position.positionKey->positionCode;
    return "?";
}

// The price a position is valued at: what closing it would get now — the bid for a long, the
// ask for a short, as the broker's open P&L counts — else the last trade; nothing while the
// symbol's quotes do not stream (an old quote would pass for a current value).
std::optional<double> mark_price(const App& app, const std::string& symbol, double quantity) {
    if (!app.quoted_symbols.contains(symbol)) return std::nullopt;
    const auto found = app.state.quotes.find(symbol);
    if (found == app.state.quotes.end()) return std::nullopt;
    const PriceQuote& quote = found->second;
    const auto usable = [](const std::optional<double>& price) { return price && std::isfinite(*price) && *price > 0.0; };
    if (const auto& closing = quantity >= 0.0 ? quote.bid : quote.ask; usable(closing)) return closing;
    if (usable(quote.last)) return quote.last;
    return std::nullopt;
}

term::Row position_row(const Position& position, const App& app) {
    const std::string symbol = position_symbol(position);
    const double quantity = position.quantity.value_or(0.0);
    const bool active = app.active_symbol && *app.active_symbol == symbol;
    const std::optional<double> mark = mark_price(app, symbol, quantity);
    std::optional<double> value;
    std::optional<double> pnl;
    if (mark && position.quantity) {
        value = quantity * *mark;
        if (position.costBasis) pnl = *value - *position.costBasis;
        else if (position.cost) pnl = quantity * (*mark - *position.cost);
    }
    const term::Style white = term::fg(Color::White);
    return term::Row{
        cell(symbol, term::fg(active ? Color::Cyan : Color::White).bold()),
        number(quantity_text(quantity), term::fg(quantity >= 0.0 ? Color::Green : Color::Red).bold()),
        number(price_text(app, symbol, position.cost), white),
        number(price_text(app, symbol, mark), white),
        number(fmt(position.costBasis), white),
        number(fmt(value), white),
        pnl ? number(signed_money(*pnl), term::fg(cents(*pnl) >= 0.0 ? Color::Green : Color::Red)) : number("--", white),
    };
}

// The Time column: the hours, minutes and seconds of an ISO date-time, else the text itself.
std::string order_time_text(const Order& order) {
    if (!order.transactionTime && !order.issueTime) return "--";
    const std::string_view time = order_time_key(order);
    return std::string(time.size() >= 19 ? time.substr(11, 8) : time);
}

std::string pnl_text(const std::optional<double>& pnl) { return pnl ? signed_money(*pnl) : ""; }

term::Row order_row(const Order& order, const std::unordered_map<std::string, double>& realised,
                    const App& app) {
    std::optional<double> pnl;
    const auto key = order_key(order);
    if (key) {
        if (const auto found = realised.find(*key); found != realised.end()) pnl = found->second;
    }
    const bool finished = is_finished(order);
    const std::string quantity = quantity_text(std::fabs(order.quantity.value_or(0.0)));
    const std::string side = order.side.value_or("?");
    const std::string symbol = order.instrument.value_or("");
    const std::string limit = price_text(app, symbol, order.limitPrice);
    const std::string fill = price_text(app, symbol, order.averagePrice);
    const std::string id = key.value_or("");

    if (finished) {
        const term::Style pnl_style = pnl ? term::fg(cents(*pnl) >= 0.0 ? Color::Green : Color::Red) : term::Style{};
        return term::Row(
            {cell(id), cell(order.instrument.value_or("?")), cell(side), cell(order.type.value_or("?")),
             number(quantity), number(limit), number(fill), number(pnl_text(pnl), pnl_style),
             cell(order.status.value_or("?")), cell(order_time_text(order))},
            term::fg(Color::Gray));
    }
    const term::Style white = term::fg(Color::White);
    return term::Row{
        cell(id, white),
        cell(order.instrument.value_or("?"), white),
        cell(side, term::fg(side == "BUY" ? Color::Green : Color::Red).bold()),
        cell(order.type.value_or("?"), white),
        number(quantity, white),
        number(limit, white),
        number(fill, white),
        number(pnl_text(pnl), white),
        cell(order.status.value_or("?"), term::fg(Color::Cyan)),
        cell(order_time_text(order), white),
    };
}

// Draws the window's `rows` under `header` in columns fitted to them, in the table's box.
void draw_fitted(term::Frame& frame, term::Rect area, TableTitle title, const Window& window,
                 std::vector<term::Row> rows, term::Row header) {
    FittedColumns columns = fitted_columns(header, rows, inner_width(area));
    const std::string text = title.focused ? ::fmt::format(" {} ({}) — Tab:switch ", title.name, title.rows)
                                           : ::fmt::format(" {} ({}) ", title.name, title.rows);
    auto table = term::Table(std::move(rows))
                     .header(std::move(header))
                     .widths(std::move(columns.widths))
                     .column_spacing(columns.spacing)
                     .block(table_box(text, title.focused));
    draw_window(frame, area, std::move(table), window);
}

}  // namespace

void draw_positions_table(term::Frame& frame, term::Rect area, App& app) {
    const auto& positions = app.state.positions;
    const bool focused = !app.orders_focused;
    const Window window = visible_rows(area, positions.size(), app.positions_table);

    std::vector<term::Row> rows;
    rows.reserve(window.count);
    for (std::size_t i = window.first; i < window.first + window.count; ++i) {
        rows.push_back(position_row(positions[i], app));
    }
    draw_fitted(frame, area, {"Positions", positions.size(), focused}, window, std::move(rows),
                header_row({"Symbol", "Qty", "Cost", "Mark", "Cost Basis", "Mkt Value", "Unrl P&L"},
                           {false, true, true, true, true, true, true}));
}

void draw_orders_table(term::Frame& frame, term::Rect area, App& app) {
    const std::vector<const Order*> orders = sorted_order_refs(app.session_orders);
    const auto realised = realised_pnl(orders);
    const bool focused = app.orders_focused;
    const Window window = visible_rows(area, orders.size(), app.orders_table);

    std::vector<term::Row> rows;
    rows.reserve(window.count);
    for (std::size_t i = window.first; i < window.first + window.count; ++i) {
        rows.push_back(order_row(*orders[i], realised, app));
    }
    draw_fitted(frame, area, {"Orders", app.session_orders.size(), focused}, window, std::move(rows),
                header_row({"Id", "Symbol", "Side", "Type", "Qty", "Limit", "Fill", "P&L", "Status", "Time"},
                           {false, false, false, false, true, true, true, true}));
}

}  // namespace pelbrook::tui
