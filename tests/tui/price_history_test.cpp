/*
 * Tests PriceHistory, which keeps one mid price per step over a bounded window, along with
 * sparkline, which maps points onto eight block glyphs, and how both show up in the drawn quote
 * line. The drawing tests fill an App's quotes and price_history, render it through the testing
 * helpers, and check row text, glyph counts and the colour of the change.
 */
#include "tui/src/app/price_history.hpp"

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/render_test_support.hpp"
#include "tui/src/draw/render_parts.hpp"
#include "tui/src/keymap/hotkey_table.hpp"

namespace pelbrook::tui {
namespace {

using std::chrono::seconds;
using testing::quote;

// A fixed steady-clock instant, so each add time is an exact offset of whole steps.
const auto start = std::chrono::steady_clock::time_point{} + seconds(1'000'000);

TEST(PriceHistoryTest, KeepsOnePointPerStepForTheLastMinutes) {
    PriceHistory history;
    history.add(quote("S", 10, 12), start);
    history.add(quote("S", 11, 13), start + seconds(1));  // same step: replaces
    history.add(quote("S", 20, 22), start + PriceHistory::step);
    // Points are mids: (11 + 13) / 2 = 12 replaced (10 + 12) / 2, then (20 + 22) / 2 = 21.
    EXPECT_EQ(history.points(), (std::vector<double>{12, 21}));

    // A quiet spell longer than the window leaves only what came after it.
    history.add(quote("S", 30, 32), start + PriceHistory::step * (PriceHistory::max_points + 1));
    EXPECT_EQ(history.points(), std::vector<double>{31});

    PriceHistory busy;
    // Point i has mid i + 1, so after 100 adds only the last max_points remain, ending at 100.
    for (std::size_t i = 0; i < 100; ++i) busy.add(quote("S", double(i), double(i) + 2), start + PriceHistory::step * i);
    ASSERT_EQ(busy.points().size(), PriceHistory::max_points);
    EXPECT_EQ(busy.points().front(), 100.0 - PriceHistory::max_points + 1);
}

TEST(PriceHistoryTest, OnlyTwoSidedQuotesThatLookLikePricesCount) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Refused, in order: missing ask, missing bid, NaN bid, zero bid, negative bid, bid above ask,
    // infinite ask.
    const PriceQuote refused[] = {
        quote("S", 10, std::nullopt, 11), quote("S", std::nullopt, 10), quote("S", nan, 10),
        quote("S", 0, 10),                quote("S", -1, 10),            quote("S", 11, 10),
        quote("S", 1e308, std::numeric_limits<double>::infinity()),
    };
    for (const auto& q : refused) {
        PriceHistory history;
        history.add(q, start);
        EXPECT_TRUE(history.points().empty()) << q.bid.value_or(-9) << " / " << q.ask.value_or(-9);
    }
    // Two bids near the double limit still give a finite mid, so the sum does not overflow.
    EXPECT_EQ(mid_price(quote("S", 1e308, 1e308)), 1e308);
}

TEST(SparklineTest, ScalesBetweenTheLowestAndHighestPoint) {
    // The lowest point maps to ▁ and the highest to █, and a single point or a flat line gives ▄.
    // For 1, 2, 3 the middle point sits halfway (0.5 × 7 = 3.5) and shows as ▅. For the last row
    // the range is 0.00007, and 1.08573 is 2/7 of it, so it shows as ▃.
    const std::pair<std::vector<double>, std::string> cases[] = {
        {{}, ""},
        {{5}, "▄"},
        {{5, 5, 5}, "▄▄▄"},
        {{1, 2, 3}, "▁▅█"},
        {{3, 1}, "█▁"},
        {{1.08571, 1.08573, 1.08572, 1.08578}, "▁▃▂█"},
    };
    for (const auto& [points, line] : cases) EXPECT_EQ(sparkline(points), line);
}

// The quote line shows the line and the change since its first point, in the instrument's
// decimals, green when up and red when down; less than the last decimal is no change.
TEST(SparklineTest, TheQuoteLineShowsItWithTheChange) {
    struct Case {
        std::vector<std::pair<double, double>> quotes;
        std::string shown;
        term::Color colour;
    };
    // Mids 1.08571 and 1.0857105 differ by less than 0.00001, so the line still rises ▁█ but the
    // change reads 0.00000 in grey.
    const Case cases[] = {
        {{{1.08570, 1.08572}, {1.08580, 1.08582}}, "▁█ +0.00010", term::Color::Green},
        {{{1.08580, 1.08582}, {1.08570, 1.08572}, {1.08575, 1.08577}}, "█▁▅ -0.00005", term::Color::Red},
        {{{1.08570, 1.08572}, {1.08570, 1.085721}}, "▁█ 0.00000", term::Color::DarkGray},
        {{{1.08570, 1.08572}, {1.08570, 1.08572}}, "▄▄ 0.00000", term::Color::DarkGray},
    };
    for (const auto& c : cases) {
        App app = testing::blank_app();
        Instrument eurusd;
        eurusd.symbol = "EURUSD";
        eurusd.precision = 5;
        app.state.instruments = {eurusd};
        app.active_symbol = "EURUSD";
        for (std::size_t i = 0; i < c.quotes.size(); ++i) {
            const auto q = quote("EURUSD", c.quotes[i].first, c.quotes[i].second);
            app.state.quotes["EURUSD"] = q;
            app.price_history["EURUSD"].add(q, start + PriceHistory::step * i);
        }
        const auto screen = testing::draw(app, 160, 24);
        const auto row = testing::row_of(screen, "EURUSD");
        ASSERT_TRUE(row) << testing::printable(screen);
        EXPECT_NE(testing::row_text(screen, *row).find(c.shown), std::string::npos) << testing::row_text(screen, *row);
        // The change is the text after the sparkline's single space, and its foreground colour is
        // what gets checked.
        const auto change = c.shown.substr(c.shown.find(' ') + 1);
        const auto style = testing::style_in_row(screen, *row, change);
        ASSERT_TRUE(style) << change;
        EXPECT_EQ(style->fg, c.colour) << c.shown;
    }

    // One point is no line yet.
    App app = testing::blank_app();
    app.active_symbol = "EURUSD";
    app.state.quotes["EURUSD"] = quote("EURUSD", 1.0857, 1.0858);
    app.price_history["EURUSD"].add(app.state.quotes["EURUSD"], start);
    EXPECT_EQ(testing::printable(testing::draw(app, 160, 24)).find("▄"), std::string::npos);
}

std::size_t glyphs_in(const std::string& row) {
    std::size_t count = 0;
    // Each glyph is a multi-byte UTF-8 string; every match is counted, resuming the search one
    // byte past it.
    for (const char* glyph : {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"}) {
        for (auto at = row.find(glyph); at != std::string::npos; at = row.find(glyph, at + 1)) ++count;
    }
    return count;
}

// The hotkey legend keeps its room: the sparkline takes what is left, a minute of it at least.
TEST(SparklineTest, TakesTheRoomTheHotkeyLegendLeaves) {
    App app = testing::blank_app();
    app.hotkeys = read_hotkeys(default_hotkeys()).value();
    app.active_symbol = "AAPL";
    app.state.quotes["AAPL"] = quote("AAPL", 187.50, 187.52);
    for (std::size_t i = 0; i < PriceHistory::max_points; ++i)
        app.price_history["AAPL"].add(quote("AAPL", 187.0 + 0.01 * i, 187.02 + 0.01 * i), start + PriceHistory::step * i);
    // Glyph counts by width: 12 at 80 and 100 columns, rising to 36 at 250, while the legend's
    // X:close entry stays visible from 140 up.
    const std::pair<std::uint16_t, std::size_t> cases[] = {{80, 12}, {100, 12}, {140, 30}, {250, 36}};
    for (const auto& [width, glyphs] : cases) {
        const auto screen = testing::draw(app, width, 24);
        const std::string row = testing::row_text(screen, *testing::row_of(screen, "AAPL  Bid"));
        EXPECT_EQ(glyphs_in(row), glyphs) << width << ": " << row;
        if (width >= 140) {
            EXPECT_NE(row.find("X:close"), std::string::npos) << row;
        }
    }
}

}  // namespace
}  // namespace pelbrook::tui
