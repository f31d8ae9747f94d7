/*
 * Builds the quote row for the active symbol: its name, then bid, ask and last from the app's
 * quote state, the quote's age once it is stale, any delayed tag and note, then a sparkline and
 * the hotkey legend. The legend is measured before the sparkline is built, so the sparkline gets
 * exactly the columns left between the fixed fields and the legend. It is then appended after the
 * sparkline, so the legend sits at the right end. Without an active symbol the row is a single
 * grey hint instead.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tui/src/app/app.hpp"
#include "tui/src/draw/render_parts.hpp"
#include "tui/src/text/format.hpp"
#include "tui/src/trading/hotkeys.hpp"
#include "tui/src/trading/pricing.hpp"

namespace pelbrook::tui {

namespace {

using term::Color;
using term::Span;

// An absent price adds nothing at all, neither label nor gap, so missing fields close up instead
// of leaving a blank. The value is formatted by price_text for this symbol.
void push_quote_field(term::Line& line, const App& app, const std::string& symbol, const char* label,
                      std::optional<double> value, term::Style style) {
    if (!value) return;
    line.push(Span(label, term::fg(Color::DarkGray)));
    line.push(Span(price_text(app, symbol, value), style));
    line.push(Span("  "));
}

// Whole seconds since the symbol's quote arrived, once that is long enough to matter.
std::optional<long> quote_age(const App& app, const std::string& symbol, std::chrono::steady_clock::time_point now) {
    // The age shows only from five seconds on, and a symbol with no arrival time recorded shows
    // none. The count truncates: a quote 7.8 s old reads as 7.
    constexpr auto shown_after = std::chrono::seconds(5);
    const auto seen = app.quote_seen.find(symbol);
    if (seen == app.quote_seen.end() || now - seen->second < shown_after) return std::nullopt;
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - seen->second).count());
}

// The fewest points the sparkline shows, whatever the room: a minute.
constexpr std::size_t fewest_points = 12;

// The mid price over the last minutes and its change since the first point shown, once there are
// two. It takes the room the hotkey legend leaves, between a minute and its whole history.
std::vector<Span> sparkline_spans(const App& app, const std::string& symbol, std::size_t room) {
    const auto history = app.price_history.find(symbol);
    if (history == app.price_history.end()) return {};
    // With fewer than two points there is no change to compute, so nothing is drawn.
    auto points = history->second.points();
    if (points.size() < 2) return {};
    const auto change_text = [&](double first) {
        const double change = points.back() - first;
        const std::string amount = price_text(app, symbol, std::abs(change));
        // A change smaller than the instrument's decimals is no change.
        const bool none = amount.find_first_not_of("0.") == std::string::npos;
        // Grey when the formatted amount is all zeros and dots, otherwise green for a rise and red
        // for a fall.
        const Color colour = none ? Color::DarkGray : change > 0 ? Color::Green : Color::Red;
        return Span(::fmt::format(" {}{}", none ? "" : change > 0 ? "+" : "-", amount), term::fg(colour));
    };
    // The change is measured against the oldest point to reserve its width, plus two for the
    // trailing gap. Example: room 40 and change width 8 leaves 32 points, clamped between min(12,
    // history) and the history size. The lower bound never exceeds the upper, so clamp's
    // precondition holds.
    const std::size_t change_width = change_text(points.front()).width() + 2;
    const std::size_t shown =
        std::clamp(room > change_width ? room - change_width : 0, std::min(fewest_points, points.size()), points.size());
    // Keeps the newest `shown` points, so the line ends at the latest mid. The change shown is
    // then taken from the first kept point, not from the one used for sizing.
    points.erase(points.begin(), points.end() - static_cast<std::ptrdiff_t>(shown));
    return {Span(sparkline(points), term::fg(Color::White)), change_text(points.front()), Span("  ")};
}

// The bindings the key handling uses, named as the trader presses them.
std::vector<Span> hotkey_legend(const App& app) {
    const auto& hotkeys = app.hotkeys;
    if (hotkeys.empty()) return {};
    // No hotkeys means no legend and no separator bar.
    std::vector<Span> legend{Span("│  ", term::fg(Color::DarkGray))};
    for (std::size_t i = 0; i < hotkeys.size(); ++i) {
        if (i > 0) legend.push_back(Span("  ", term::fg(Color::DarkGray)));
        legend.push_back(Span(::fmt::format("{}:{}", hotkey_name(hotkeys[i].key), hotkey_short_words(hotkeys[i])),
                              term::fg(Color::Cyan)));
    }
    return legend;
}

std::size_t spans_width(const std::vector<Span>& spans) {
    std::size_t width = 0;
    for (const auto& span : spans) width += span.width();
    return width;
}

}  // namespace

// The room for the sparkline is what `width` leaves after everything else. Example: width 100,
// fixed fields 45 and legend 30 leave 25 columns.
term::Line quote_line(const App& app, std::size_t width) {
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
        // The age is only looked for when a quote exists.
        if (const auto age = quote_age(app, symbol, std::chrono::steady_clock::now())) {
            line.push(Span(::fmt::format("({} s old)", *age), term::fg(Color::Yellow)));
            line.push(Span("  "));
        }
        // Only a flag equal to true adds the tag.
        if (quote->second.delayed == true) line.push(Span("delayed  ", term::fg(Color::Yellow)));
        if (quote->second.note) {
            line.push(Span(printable(*quote->second.note) + "  ", term::fg(Color::Yellow)));
        }
    } else {
        line.push(Span("no quote", term::fg(Color::DarkGray)));
        line.push(Span("  "));
    }
    const auto legend = hotkey_legend(app);
    const std::size_t used = line.width() + spans_width(legend);
    for (auto& span : sparkline_spans(app, symbol, width > used ? width - used : 0)) line.push(std::move(span));
    for (const auto& span : legend) line.push(span);
    return line;
}

}  // namespace pelbrook::tui
