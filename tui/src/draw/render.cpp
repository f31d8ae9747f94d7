/*
 * Draws the whole screen each frame: the header line, the metrics box, the quote line, the
 * positions and orders tables and the status line, then any popup for the current mode on top.
 * Below 60×17 cells only a centred notice is drawn, with the popup over it. `render` stores each
 * table's page size in the App from the heights the layout gives. While `data_stale` holds, the
 * metrics, quote and table rows are dimmed after being drawn.
 */
#include "tui/src/draw/render.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/src/diagnostics.hpp"
#include "term/src/block.hpp"
#include "term/src/layout.hpp"
#include "term/src/paragraph.hpp"
#include "tui/src/app/app.hpp"
#include "tui/src/draw/config_editor_view.hpp"
#include "tui/src/draw/help_view.hpp"
#include "tui/src/draw/order_entry_view.hpp"
#include "tui/src/draw/popup.hpp"
#include "tui/src/draw/render_parts.hpp"
#include "tui/src/session/link.hpp"
#include "tui/src/text/format.hpp"

namespace pelbrook::tui {

namespace {

using term::Color;
using term::Span;

// Used in the header while there is no connection handle to name the broker.
std::string configured_broker_label(const Config& config) {
    return config.broker.broker_type == BrokerType::Ibkr ? "IBKR" : "dxTrade";
}

Span metric_label(const char* text) { return Span(text, term::fg(Color::Gray)); }

// An amount the account holds: plain, whatever its sign; "--" dimmed when unknown.
Span metric_amount(std::optional<double> value) {
    if (!value) return Span("--", term::fg(Color::DarkGray).bold());
    return Span(fmt(value), term::fg(Color::White).bold());
}

// A profit or loss: green when zero or more, red otherwise.
Span metric_value(std::optional<double> value) {
    auto [text, color] = fmt_colored(value);
    return Span(std::move(text), term::fg(color).bold());
}

// The Confirm mode can sit over the order dialog. That dialog is drawn first, when the
// confirmation returns to it, so the confirmation lands on top. Normal mode draws no popup.
void draw_popup(term::Frame& frame, term::Rect area, App& app) {
    switch (app.mode) {
        case Mode::AccountSwitch: draw_account_switcher(frame, area, app); break;
        case Mode::OrderEntry: draw_order_entry(frame, area, app); break;
        case Mode::ConfigEditor: draw_config_editor(frame, area, app); break;
        case Mode::Confirm:
            if (app.confirm && app.confirm->return_to == Mode::OrderEntry) draw_order_entry(frame, area, app);
            draw_confirmation(frame, area, app);
            break;
        case Mode::OrderDetails: draw_order_details(frame, area, app); break;
        case Mode::Help: draw_help(frame, area, app); break;
        case Mode::Normal: break;
    }
}

// The first match wins: reconnecting, then connecting, then no handle, then stale, then connected.
// A non-empty `link_reason` is appended in parentheses after `printable`, in the reconnect,
// disconnected and stale badges only.
Span connection_badge(const App& app, std::chrono::steady_clock::time_point now) {
    const std::string reason = app.link_reason.empty() ? std::string() : ::fmt::format(" ({})", printable(app.link_reason));
    if (app.reconnect) {
        const int attempt = app.reconnect->backoff.attempts();
        // With a known wait the badge counts down, for example "attempt 3, next try in 5 s".
        // Without one it shows an ellipsis instead.
        if (const auto seconds = seconds_to_next_try(app, now)) {
            return Span(::fmt::format(" RECONNECTING (attempt {}, next try in {} s){} ", attempt, *seconds, reason),
                        term::fg_on(Color::Black, Color::Magenta).bold());
        }
        return Span(::fmt::format(" RECONNECTING (attempt {})…{} ", attempt, reason),
                    term::fg_on(Color::Black, Color::Magenta).bold());
    }
    if (app.connecting) return Span(" CONNECTING… ", term::fg_on(Color::Black, Color::Yellow).bold());
    if (!app.handle) return Span(::fmt::format(" DISCONNECTED{} ", reason), term::fg_on(Color::White, Color::Red).bold());
    if (app.stale) return Span(::fmt::format(" STALE{} ", reason), term::fg_on(Color::White, Color::Blue).bold());
    return Span(" CONNECTED ", term::fg_on(Color::Black, Color::Green).bold());
}

// Below this size the screen's parts would show fragments that read as figures.
constexpr std::uint16_t min_screen_width = 60;
constexpr std::uint16_t min_screen_height = 17;

void draw_too_small(term::Frame& frame, term::Rect area) {
    const term::Text notice{
        term::Line(Span("Terminal too small", term::fg(Color::Yellow).bold())),
        term::Line(::fmt::format("{}×{} — needs at least {}×{}", area.width, area.height, min_screen_width,
                                 min_screen_height)),
        term::Line(Span("q:quit", term::fg(Color::Gray))),
    };
    // Starts the 3-line notice about halfway down: a height of 10 gives a top offset of 3. The
    // paragraph wraps in the rows left below.
    const auto top = static_cast<std::uint16_t>(area.height > 3 ? (area.height - 3) / 2 : 0);
    frame.render_widget(term::Paragraph(notice).alignment(term::Alignment::Center).wrap(),
                        term::Rect{area.x, static_cast<std::uint16_t>(area.y + top), area.width,
                                   static_cast<std::uint16_t>(area.height - top)});
}

}  // namespace

// The connected broker's name is used while a handle exists; otherwise the configured broker is
// shown. The connect hint appears only with no account, no handle and no connect or reconnect
// under way. The account count appears from 2 accounts up.
term::Line header_line(const App& app) {
    const std::string broker = app.handle ? app.broker_name : configured_broker_label(app.config);
    const auto& state = app.state;

    term::Line line{Span(::fmt::format(" {} ", broker), term::fg_on(Color::Black, Color::Cyan).bold())};
    if (state.current_account) {
        const Account& account = *state.current_account;
        const std::string badge = account_badge(account);
        line.push(Span(::fmt::format("  {}  ", account_label(account)), term::fg(Color::White)));
        // A live account is real money: it stands out.
        line.push(Span(badge, badge == "LIVE" ? term::fg(Color::Red).bold() : term::fg(Color::White)));
        if (state.accounts.size() >= 2) {
            line.push(Span(::fmt::format("  ({} accounts — a:switch)", state.accounts.size()), term::fg(Color::White)));
        }
    } else if (!app.handle && !app.connecting && !app.reconnect) {
        line.push(Span("  press c to connect", term::fg(Color::White)));
    }
    line.push(Span("  "));
    line.push(connection_badge(app, std::chrono::steady_clock::now()));
    return line;
}
void draw_metrics(term::Frame& frame, term::Rect area, const App& app) {
    // Falls back to a default-constructed AccountMetrics when no metrics have arrived.
    const AccountMetrics metrics = app.state.metrics.value_or(AccountMetrics{});
    term::Text lines{
        term::Line{metric_label("  Equity "), metric_amount(metrics.equity), metric_label("     BP "),
                   metric_amount(metrics.stockBuyingPower), metric_label("     Open P&L "),
                   metric_value(metrics.openPl)},
        term::Line{metric_label("  Day RPL "), metric_value(metrics.dayClosedPl),
                   metric_label("     Margin "), metric_amount(metrics.initialMargin)},
    };
    const auto box = term::Block().borders(term::Borders::All).border_style(term::fg(Color::Gray));
    frame.render_widget(term::Paragraph(std::move(lines)).block(box), area);
}

void render(term::Frame& frame, term::Rect area, App& app) {
    // The "too small" notice is drawn instead of the main screen whenever either side is below its
    // minimum.
    if (area.width < min_screen_width || area.height < min_screen_height) {
        // A dialog still fits itself to what there is: the first start's editor must be usable.
        draw_too_small(frame, area);
        draw_popup(frame, area, app);
        return;
    }
    // Rows from top to bottom: header (1), metrics box (4: two lines and borders), quote (1),
    // tables (at least 6), status (1).
    const auto rows = term::Layout::vertical({term::Constraint::length(1), term::Constraint::length(4),
                                              term::Constraint::length(1), term::Constraint::min(6),
                                              term::Constraint::length(1)})
                          .split(area);
    // The tables share their area 40/60 between positions and orders.
    const auto tables =
        term::Layout::vertical({term::Constraint::percentage(40), term::Constraint::percentage(60)})
            .split(rows[3]);

    header_line(app).render(rows[0], frame.buffer());
    draw_metrics(frame, rows[1], app);
    quote_line(app, rows[2].width).render(rows[2], frame.buffer());
    // A page for PgUp and PgDn: the rows a table shows inside its box, under its header.
    const auto body_rows = [](term::Rect table) { return table.height > 3 ? table.height - 3u : 1u; };
    app.positions_page = body_rows(tables[0]);
    app.orders_page = body_rows(tables[1]);
    draw_positions_table(frame, tables[0], app);
    draw_orders_table(frame, tables[1], app);
    // Figures the broker may have changed since are dimmed until a connection brings them anew.
    if (data_stale(app)) {
        // The dimming covers the metrics, quote and tables; the header and status line stay at
        // full strength.
        for (const auto part : {rows[1], rows[2], rows[3]}) {
            frame.buffer().set_style(part, term::Style().with(term::Modifier::Dim));
        }
    }
    status_line(app, rows[4].width).render(rows[4], frame.buffer());
    // The popup is drawn last so it covers everything beneath it.
    draw_popup(frame, area, app);
}

}  // namespace pelbrook::tui
