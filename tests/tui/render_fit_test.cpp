// The main screen at the sizes people run it: whole screens as text, what a cut figure looks like,
// and the notice below the smallest useful size.

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "term/src/ansi.hpp"
#include "term/src/palette.hpp"
#include "tests/tui/render_test_support.hpp"
#include "tui/src/draw/theme.hpp"
#include "tui/src/trading/selection.hpp"

namespace pelbrook::tui::testing {
namespace {
namespace render_fit {

// Builds a position whose costBasis is quantity times cost, so the Cost Basis column has a known
// value: 100 at 187.25 gives 18725.00, and -20 at 418.0 gives -8360.00. The symbol also serves as
// the uid.
Position position(std::string symbol, double quantity, double cost) {
    Position p;
    p.symbol = symbol;
    p.uid = symbol;
    p.quantity = quantity;
    p.cost = cost;
    p.costBasis = quantity * cost;
    return p;
}

// The key becomes orderChainId, and the screens show it in the Id column ("1001",
// "perm:1000001001"). symbol is taken by value and then moved.
Order order(std::string key, std::string symbol, std::string side, std::string type, double quantity,
            std::optional<double> limit, std::string status, std::string time) {
    Order o;
    o.orderChainId = key;
    o.instrument = std::move(symbol);
    o.side = std::move(side);
    o.type = std::move(type);
    o.quantity = quantity;
    o.limitPrice = limit;
    o.status = std::move(status);
    o.transactionTime = std::move(time);
    return o;
}

// A trading day's screen: a paper account, three positions (one a currency pair quoted to five
// decimals), a working order of this session and one placed elsewhere.
App trading_app() {
    App app = blank_app();
    connect_app(app);
    // The third argument makes this a paper account, which the header shows as PAPER next to
    // DU1000001.
    app.state.accounts = {account("1001", "DU1000001", true)};
    app.state.current_account = app.state.accounts.front();
    // Each figure reappears in the summary box with two decimals: equity 100250.5 shows as "Equity
    // 100250.50" and dayClosedPl -12.25 as "Day RPL -12.25".
    AccountMetrics metrics;
    metrics.equity = 100250.5;
    metrics.stockBuyingPower = 190000.0;
    metrics.openPl = 250.5;
    metrics.dayClosedPl = -12.25;
    metrics.initialMargin = 3000.0;
    app.state.metrics = metrics;
    // Precision 5 is why EURUSD's Cost and Mark show five decimals (1.08573), while the other rows
    // show two.
    Instrument eurusd;
    eurusd.symbol = "EURUSD";
    eurusd.precision = 5;
    app.state.instruments = {eurusd};
    // MSFT is short. Its Unrl P&L is market value minus cost basis: -20 × 417.10 = -8342.00, and
    // -8342.00 - (-8360.00) = +18.00.
    app.state.positions = {position("AAPL", 100, 187.25), position("MSFT", -20, 418.0),
                           position("EURUSD", 1000, 1.08573)};
    // Mark takes the first of a quote's two prices for the long AAPL and EURUSD and the second for
    // the short MSFT: 187.50, 1.08571 and 417.10 in the snapshots.
    app.state.quotes["AAPL"] = quote("AAPL", 187.5, 187.52);
    app.state.quotes["MSFT"] = quote("MSFT", 417.0, 417.1);
    app.state.quotes["EURUSD"] = quote("EURUSD", 1.08571, 1.08575);
    app.quoted_symbols = {"AAPL", "MSFT", "EURUSD"};
    // Sorted newest first, order 1001 (14:03:07) lists above the other order (13:00:00). The Time
    // column shows only the time of day.
    app.session_orders.emplace("1001", order("1001", "MSFT", "BUY", "LIMIT", 10, 300.0, "WORKING",
                                             "2024-05-01T14:03:07Z"));
    app.session_orders.emplace("perm:1000001001", order("perm:1000001001", "TSLA", "SELL", "LIMIT", 10, 320.0,
                                                        "WORKING", "2024-05-01T13:00:00Z"));
    return app;
}

// The whole 80×24 screen. The header, summary, hint line, both tables and footer take every row,
// with the Orders box stretched to fill the height.
TEST(RenderFitTest, TheWholeScreenAt80By24) {
    App app = trading_app();
    const std::vector<std::string> expected = {
        " dxtrade   DU1000001  PAPER   CONNECTED",
        "┌──────────────────────────────────────────────────────────────────────────────┐",
        "│  Equity 100250.50     BP 190000.00     Open P&L 250.50                       │",
        "│  Day RPL -12.25     Margin 3000.00                                           │",
        "└──────────────────────────────────────────────────────────────────────────────┘",
        "  navigate to a position or order — that symbol becomes active for hotkeys",
        "┌ Positions (3) — Tab:switch ──────────────────────────────────────────────────┐",
        "│Symbol    Qty      Cost      Mark   Cost Basis   Mkt Value   Unrl P&L         │",
        "│AAPL      100    187.25    187.50     18725.00    18750.00     +25.00         │",
        "│MSFT      -20    418.00    417.10     -8360.00    -8342.00     +18.00         │",
        "│EURUSD   1000   1.08573   1.08571      1085.73     1085.71      -0.02         │",
        "│                                                                              │",
        "└──────────────────────────────────────────────────────────────────────────────┘",
        "┌ Orders (2) ──────────────────────────────────────────────────────────────────┐",
        "│Id              Symbol Side Type  Qty  Limit Fill P&L Status  Time            │",
        "│1001            MSFT   BUY  LIMIT  10 300.00   --     WORKING 14:03:07        │",
        "│perm:1000001001 TSLA   SELL LIMIT  10 320.00   --     WORKING 13:00:00        │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "└──────────────────────────────────────────────────────────────────────────────┘",
        " ↑↓:select  Tab:focus  b:buy  s:sell  x:close/cancel  ?:help  q:quit",
    };
    // draw runs a second time only to print the screen, because gtest evaluates a streamed message
    // only when the expectation fails.
    EXPECT_EQ(screen_rows(draw(app, 80, 24)), expected) << printable(draw(app, 80, 24));
}

// At 200 columns the Orders columns spread three cells apart, while the Positions columns keep
// their 80-column layout.
TEST(RenderFitTest, TheTablesAt200By60) {
    App app = trading_app();
    const auto screen = draw(app, 200, 60);
    const std::vector<std::string> expected = {
        "│Symbol    Qty      Cost      Mark   Cost Basis   Mkt Value   Unrl P&L",
        "│AAPL      100    187.25    187.50     18725.00    18750.00     +25.00",
        "│MSFT      -20    418.00    417.10     -8360.00    -8342.00     +18.00",
        "│EURUSD   1000   1.08573   1.08571      1085.73     1085.71      -0.02",
        "│Id                Symbol   Side   Type    Qty    Limit   Fill   P&L   Status    Time",
        "│1001              MSFT     BUY    LIMIT    10   300.00     --         WORKING   14:03:07",
        "│perm:1000001001   TSLA     SELL   LIMIT    10   320.00     --         WORKING   13:00:00",
    };
    // Keeps only the header and data rows of both tables; the summary, hint and footer rows
    // contain none of these strings. The 1001 row matches on MSFT, but the single if pushes it
    // once.
    std::vector<std::string> shown;
    for (const std::string& row : screen_rows(screen)) {
        if (row.find("AAPL") != std::string::npos || row.find("MSFT") != std::string::npos ||
            row.find("EURUSD") != std::string::npos || row.find("TSLA") != std::string::npos ||
            row.find("│Symbol") != std::string::npos || row.find("│Id") != std::string::npos) {
            // Without the box's right edge and the blank before it.
            std::string text = row.substr(0, row.rfind("│"));
            while (!text.empty() && text.back() == ' ') text.pop_back();
            shown.push_back(text);
        }
    }
    EXPECT_EQ(shown, expected) << printable(screen);
}

// Columns that fit the box three cells apart stay whole: the blank filler at the right takes its
// gap too, and must not take it from the last column ("14:03…").
TEST(RenderFitTest, ColumnsThatFitAreNeverCut) {
    // With the longer id gone, the Id column narrows, so at 80 columns every order column fits
    // with its three-cell gap.
    App app = trading_app();
    app.session_orders.erase("perm:1000001001");
    const auto screen = draw(app, 80, 24);
    const auto row = row_of(screen, "│1001");
    ASSERT_TRUE(row) << printable(screen);
    EXPECT_NE(row_text(screen, *row).find("14:03:07"), std::string::npos) << row_text(screen, *row);
}

// Width 60 is the smallest size that still draws the main screen (see the size notice test). At
// that width the enlarged equity no longer fits the summary box.
TEST(RenderFitTest, AFigureCutToFitEndsInAMark) {
    App app = trading_app();
    app.state.metrics->equity = 123456789.12;
    app.state.metrics->stockBuyingPower = 19000000.0;
    const auto screen = draw(app, 60, 24);
    const auto y = row_of(screen, "│  Equity");
    ASSERT_TRUE(y) << printable(screen);
    // The box's inner edge shows the mark, not a shorter figure.
    EXPECT_EQ(screen.get(58, *y)->symbol, "…") << row_text(screen, *y);
    // Cell 59 is the box's right border, so cell 58 is the last cell inside it.
    EXPECT_EQ(screen.get(59, *y)->symbol, "│");
}

// Any non-empty NO_COLOR gives Mono whatever the theme, and an empty NO_COLOR counts as unset
// ("light" with "" stays Light). A missing theme and an unknown one ("solarized") both give Dark.
TEST(RenderFitTest, ThePaletteFollowsNoColorThenTheTheme) {
    struct Case {
        std::optional<std::string> theme;
        const char* no_color;
        term::Palette palette;
    };
    const Case cases[] = {
        {std::nullopt, nullptr, term::Palette::Dark}, {"dark", nullptr, term::Palette::Dark},
        {"light", nullptr, term::Palette::Light},     {"mono", nullptr, term::Palette::Mono},
        {"solarized", nullptr, term::Palette::Dark},  {"light", "1", term::Palette::Mono},
        {std::nullopt, "yes", term::Palette::Mono},   {"light", "", term::Palette::Light},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(palette_for(c.theme, c.no_color), c.palette)
            << c.theme.value_or("(none)") << " NO_COLOR=" << (c.no_color ? c.no_color : "(unset)");
    }
}

// Under Mono there is no colour to mark the selection or the badges, so both must carry Reversed.
TEST(RenderFitTest, WithoutColourTheScreenKeepsItsSelectionAndBadgesReversed) {
    App app = trading_app();
    app.selected_position = "AAPL";
    place_selections(app);
    term::Buffer screen = draw(app, 80, 24);
    term::apply_palette(screen, term::Palette::Mono);
    const std::string out = term::full_output(screen);
    // Every SGR sequence holds only reset and attribute codes (below 10).
    const std::regex sgr("\x1b\\[([0-9;]*)m");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), sgr); it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE(std::regex_match((*it)[1].str(), std::regex("[0-9](;[0-9])*"))) << (*it)[1].str();
    }
    const auto aapl = *row_of(screen, "│AAPL");
    // Column 5 lies inside the selected AAPL row.
    EXPECT_TRUE(has(screen.get(5, aapl)->style.modifiers, term::Modifier::Reversed)) << "the selected row";
    // The badge text is searched with its padding blanks, and its first cell must be reversed.
    const auto badge = find_text(screen, " CONNECTED ");
    ASSERT_TRUE(badge);
    EXPECT_TRUE(has(screen.get(badge->x, badge->y)->style.modifiers, term::Modifier::Reversed)) << "the badge";
}

// The codes of every SGR sequence the output writes; a 256-colour one ("38;5;28") is one code.
std::vector<std::string> sgr_codes(const std::string& out) {
    std::vector<std::string> codes;
    const std::regex sgr("\x1b\\[([0-9;]*)m");
    const std::regex code("(38;5;[0-9]+|[0-9]+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), sgr); it != std::sregex_iterator(); ++it) {
        const std::string parameters = (*it)[1].str();
        for (auto c = std::sregex_iterator(parameters.begin(), parameters.end(), code); c != std::sregex_iterator(); ++c)
            codes.push_back(c->str());
    }
    return codes;
}

// regex_match must cover the whole code, so the pattern "3[0-9]" matches "32" but not "38;5;28",
// and "32" does not match "132".
bool writes_colour(const std::vector<std::string>& codes, const std::string& colour) {
    const std::regex wanted(colour);
    for (const auto& c : codes)
        if (std::regex_match(c, wanted)) return true;
    return false;
}

// Each theme at both sizes, as a 256-colour terminal gets it: the same text, and only the
// colours that read on that background.
TEST(RenderFitTest, EachThemeKeepsTheTextAndWritesItsOwnColours) {
    struct Case {
        term::Palette palette;
        std::vector<std::string> written;
        std::vector<std::string> never;
    };
    const Case cases[] = {
        {term::Palette::Dark, {"32", "31", "38;5;245"}, {"97", "90"}},
        // Bright white stays only as the text of a coloured background (badges, the selection).
        {term::Palette::Light, {"38;5;28", "38;5;124", "38;5;242"}, {"37", "33", "36", "32", "31", "90"}},
        {term::Palette::Mono, {}, {"3[0-9]", "9[0-9]", "38;5;[0-9]+", "4[0-9]"}},
    };
    // Both sizes run through every palette, because the wider screen lays out its rows
    // differently.
    for (const auto& [width, height] : {std::pair<std::uint16_t, std::uint16_t>{80, 24}, {200, 60}}) {
        App app = trading_app();
        app.selected_position = "AAPL";
        place_selections(app);
        // Drawn once per size and copied per palette, so each palette starts from the same buffer.
        const term::Buffer drawn = draw(app, width, height);
        for (const auto& c : cases) {
            const std::string name = std::to_string(width) + "x" + std::to_string(height) + " palette " +
                                     std::to_string(static_cast<int>(c.palette));
            term::Buffer screen = drawn;
            term::apply_palette(screen, c.palette);
            // Applying a palette may change only styles; the text of every row stays the same.
            EXPECT_EQ(screen_rows(screen), screen_rows(drawn)) << name;
            const auto codes = sgr_codes(
                term::full_output(screen, term::color_codes(c.palette, term::ColorDepth::Indexed256)));
            for (const auto& colour : c.written) EXPECT_TRUE(writes_colour(codes, colour)) << name << ": " << colour;
            // Mono's list covers every foreground, bright, indexed and background code, so it
            // writes none at all.
            for (const auto& colour : c.never) EXPECT_FALSE(writes_colour(codes, colour)) << name << ": " << colour;
        }
    }
}

// The cases sit just around the 60×17 limit: one column short (59×24) or one row short (80×16)
// gives the notice, and exactly 60×17 does not.
TEST(RenderFitTest, BelowTheSmallestUsefulSizeANoticeTakesTheScreen) {
    struct Case {
        std::uint16_t width;
        std::uint16_t height;
        bool notice;
    };
    const Case cases[] = {
        {59, 24, true}, {80, 16, true}, {20, 3, true}, {1, 1, true}, {60, 17, false}, {80, 24, false},
    };
    for (const auto& c : cases) {
        App app = trading_app();
        const auto screen = draw(app, c.width, c.height);
        const std::string size = std::to_string(c.width) + "×" + std::to_string(c.height);
        EXPECT_EQ(row_of(screen, "Positions").has_value(), !c.notice) << size << "\n" << printable(screen);
        // The notice's wording is checked only from 30×3 up, where the test expects it to fit. For
        // 20×3 and 1×1 the test checks only that the tables are gone.
        if (c.notice && c.height >= 3 && c.width >= 30) {
            EXPECT_TRUE(row_of(screen, "Terminal too small")) << size << "\n" << printable(screen);
            // For 59×24 the expected line reads "59×24 — needs at least 60×17".
            EXPECT_TRUE(row_of(screen, size + " — needs at least 60×17")) << size << "\n" << printable(screen);
        }
    }
}

}  // namespace render_fit
}  // namespace
}  // namespace pelbrook::tui::testing
