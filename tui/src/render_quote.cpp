/*
 * Builds the one-line quote strip for the active symbol: bid, ask and last prices, the quote's
 * age, any delayed or note marker, a sparkline of recent mid prices with their change, and the
 * hotkey bindings. Each helper appends spans to the same term::Line and ends with a two-space gap.
 * A helper adds nothing when its data is missing, so the line holds only what is known.
 */
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tui/src/app.hpp"
#include "tui/src/format.hpp"
#include "tui/src/hotkeys.hpp"
#include "tui/src/pricing.hpp"
#include "tui/src/render_parts.hpp"

namespace pelbrook::tui {

namespace {

using term::Color;
using term::Span;

void push_quote_field(term::Line& line, const App& app, const std::string& symbol, const char* label,
                      std::optional<double> value, term::Style style) {
    // A missing price leaves no label behind, so the fields that remain close up.
    if (!value) return;
    line.push(Span(label, term::fg(Color::DarkGray)));
    line.push(Span(price_text(app, symbol, value), style));
    line.push(Span("  "));
}

// Whole seconds since the symbol's quote arrived, once that is long enough to matter.
std::optional<long> quote_age(const App& app, const std::string& symbol, std::chrono::steady_clock::time_point now) {
    constexpr auto shown_after = std::chrono::seconds(5);
    const auto seen = app.quote_seen.find(symbol);
    // A symbol that was never stamped in quote_seen, or was stamped under five seconds ago, shows
    // no age.
    if (seen == app.quote_seen.end() || now - seen->second < shown_after) return std::nullopt;
    // duration_cast truncates, so a quote that is 7.9 s old reads as 7 s.
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - seen->second).count());
}

// The mid price over the last minutes and its change since the first point, once there are two.
void push_sparkline(term::Line& line, const App& app, const std::string& symbol) {
    const auto history = app.price_history.find(symbol);
    if (history == app.price_history.end()) return;
    const auto points = history->second.points();
    if (points.size() < 2) return;
    line.push(Span(sparkline(points), term::fg(Color::White)));
    const double change = points.back() - points.front();
    const std::string amount = price_text(app, symbol, std::abs(change));
    // A change smaller than the instrument's decimals is no change.
    const bool none = amount.find_first_not_of("0.") == std::string::npos;
    // Text made only of zeros and dots, such as "0.00", is shown gray with no sign; otherwise a
    // rise is green and a fall is red.
    const Color colour = none ? Color::DarkGray : change > 0 ? Color::Green : Color::Red;
    // The sign is added here because the amount was formatted from the absolute change, so a fall
    // shows '-' before that amount.
    line.push(Span(::fmt::format(" {}{}", none ? "" : change > 0 ? "+" : "-", amount), term::fg(colour)));
    line.push(Span("  "));
}

}  // namespace

term::Line quote_line(const App& app) {
    if (!app.active_symbol) {
        return term::Line{Span("  navigate to a position or order — that symbol becomes active for hotkeys",
                               term::fg(Color::DarkGray))};
    }
    const std::string& symbol = *app.active_symbol;
    term::Line line{Span("  "), Span(symbol, term::fg(Color::White).bold()), Span("  ")};

    const auto quote = app.state.quotes.find(symbol);
    if (quote != app.state.quotes.end()) {
        push_quote_field(line, app, symbol, "Bid ", quote->second.bid, term::fg(Color::Green).bold());
        push_quote_field(line, app, symbol, "Ask ", quote->second.ask, term::fg(Color::Red).bold());
        push_quote_field(line, app, symbol, "Last ", quote->second.last, term::fg(Color::White));
        // Age is measured against one reading of the steady clock, which is the same clock
        // quote_seen is stamped with in the main loop.
        if (const auto age = quote_age(app, symbol, std::chrono::steady_clock::now())) {
            line.push(Span(::fmt::format("({} s old)", *age), term::fg(Color::Yellow)));
            line.push(Span("  "));
        }
        // Only an explicit true marks the quote as delayed.
        if (quote->second.delayed == true) line.push(Span("delayed  ", term::fg(Color::Yellow)));
        if (quote->second.note) {
            // The note passes through printable before it reaches the terminal.
            line.push(Span(printable(*quote->second.note) + "  ", term::fg(Color::Yellow)));
        }
    } else {
        line.push(Span("no quote", term::fg(Color::DarkGray)));
        line.push(Span("  "));
    }
    push_sparkline(line, app, symbol);

    // The bindings the key handling uses, named as the trader presses them.
    const auto& hotkeys = app.hotkeys;
    // With no bindings there is no separator either.
    if (hotkeys.empty()) return line;
    line.push(Span("│  ", term::fg(Color::DarkGray)));
    for (std::size_t i = 0; i < hotkeys.size(); ++i) {
        if (i > 0) line.push(Span("  ", term::fg(Color::DarkGray)));
        line.push(Span(::fmt::format("{}:{}", hotkey_name(hotkeys[i].key), hotkey_short_words(hotkeys[i])),
                       term::fg(Color::Cyan)));
    }
    return line;
}

}  // namespace pelbrook::tui
