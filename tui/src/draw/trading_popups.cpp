// The popups of trading: the one-key confirmation and an order's details.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/diagnostics.hpp"
#include "term/src/text.hpp"
#include "tui/src/app/app.hpp"
#include "tui/src/draw/popup.hpp"
#include "tui/src/text/format.hpp"
#include "tui/src/trading/pricing.hpp"

namespace pelbrook::tui {

namespace {

using term::Color;
using term::Span;

// An absent text shows "--"; a present one goes through printable before display.
std::string optional_text(const std::optional<std::string>& text) { return text ? printable(*text) : "--"; }

// Only the magnitude is shown; direction is on the "Side / type" row.
std::string quantity_or_dashes(std::optional<double> quantity) {
    return quantity ? quantity_text(std::fabs(*quantity)) : "--";
}

// The transaction time is appended after an arrow only when it differs from the issue time, so
// "10:00" and "10:05" give "10:00  →  10:05". Neither time gives "--".
std::string time_text(const Order& order) {
    std::string text = order.issueTime.value_or("");
    if (order.transactionTime && order.transactionTime != order.issueTime) {
        text += (text.empty() ? "" : "  →  ") + *order.transactionTime;
    }
    return text.empty() ? "--" : text;
}

}  // namespace

void draw_confirmation(term::Frame& frame, term::Rect area, const App& app) {
    if (!app.confirm) return;
    const std::string& question = app.confirm->question;
    // Width is the question's length plus eight, capped at the area's width and then raised to at
    // least 34. A 20-character question gets 34.
    const auto width = static_cast<std::uint16_t>(std::min<std::size_t>(question.size() + 8, area.width));
    // Five rows: the two borders around the question, a blank row and the key hint.
    const term::Rect inner = draw_popup_box(frame, popup_rect(std::max<std::uint16_t>(width, 34), 5, area), " Confirm ");
    // An area too small for any inner space draws only what the box drew.
    if (inner.is_empty()) return;
    term::Line{Span(" " + question, term::fg(Color::White).bold())}.render(inner.row(0), frame.buffer());
    // The hint row needs three inner rows, so a squeezed popup keeps just the question.
    if (inner.height > 2) {
        term::Line{Span(" y/Enter:send  n/Esc:cancel", term::fg(Color::Gray))}.render(inner.row(2), frame.buffer());
    }
}

void draw_order_details(term::Frame& frame, term::Rect area, const App& app) {
    if (!app.details_order) return;
    // The order selected for details may have left the session's orders; then no popup is drawn.
    const auto found = app.session_orders.find(*app.details_order);
    if (found == app.session_orders.end()) return;
    const Order& order = found->second;
    const std::string symbol = order.instrument.value_or("");
    // Time in force falls back to the tif field, then to nothing, leaving a trailing space.
    std::vector<std::pair<std::string, std::string>> rows = {
        {"Order", found->first},
        {"Symbol", optional_text(order.instrument)},
        {"Side / type", fmt::format("{} {} {}", order.side.value_or("?"), order.type.value_or("?"),
                                    order.timeInForce.value_or(order.tif.value_or("")))},
        {"Status", optional_text(order.status)},
        {"Quantity", quantity_or_dashes(order.quantity)},
        {"Filled", quantity_or_dashes(order.filledQuantity)},
        {"Remaining", quantity_or_dashes(order.remainingQuantity)},
        {"Limit", price_text(app, symbol, order.limitPrice)},
        {"Average fill", price_text(app, symbol, order.averagePrice)},
        {"Time", time_text(order)},
    };
    if (order.rejectReason) rows.emplace_back("Reason", printable(*order.rejectReason));
    const auto height = static_cast<std::uint16_t>(rows.size() + 3);
    const term::Rect inner = draw_popup_box(frame, popup_rect(64, height, area), " Order ");
    // Rows beyond the inner height are not drawn, so a short screen loses the bottom fields first,
    // the reject reason before the others.
    for (std::size_t i = 0; i < rows.size() && i < inner.height; ++i) {
        // Labels are padded to 13 columns so every value starts in the same column.
        term::Line{Span(fmt::format(" {:<13}", rows[i].first), term::fg(Color::Gray)),
                   Span(rows[i].second, term::fg(Color::White))}
            .render(inner.row(static_cast<std::uint16_t>(i)), frame.buffer());
    }
    if (inner.height > rows.size() + 1) {
        term::Line{Span(" Esc:close", term::fg(Color::Gray))}.render(
            inner.row(static_cast<std::uint16_t>(inner.height - 1)), frame.buffer());
    }
}

}  // namespace pelbrook::tui
