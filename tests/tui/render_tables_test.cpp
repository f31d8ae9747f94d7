/*
 * Tests the positions and orders tables as drawn by the full renderer. Rows are located by their
 * leading "│" plus the first cell, then checked by text order and by style. Local builders make
 * positions, orders and filled orders, and the quote builder from the support header supplies
 * prices. The positions tests cover cell text and colour, focus titles, valuation from the closing
 * side of a quote, right alignment and scrolling. The orders tests cover ordering, id and time
 * columns, selection and realised profit and loss matched across a session's fills.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "term/src/unicode.hpp"
#include "tests/tui/render_test_support.hpp"
#include "tui/src/trading/selection.hpp"

namespace pelbrook::tui::testing {
namespace {
namespace render_tables {

using term::Color;
using term::Style;

// The style of every cell in the selected row of either table.
const Style kSelected = term::fg_on(Color::White, Color::Blue).bold();

// Builds a position from symbol, quantity, per-unit cost and total cost basis. The last two
// default to absent.
Position position(std::optional<std::string> symbol, std::optional<double> quantity,
                  std::optional<double> cost = std::nullopt,
                  std::optional<double> cost_basis = std::nullopt) {
    Position p;
    p.symbol = std::move(symbol);
    p.quantity = quantity;
    p.cost = cost;
    p.costBasis = cost_basis;
    return p;
}

// Five positions cover each kind of row: long, flat, short, one named only by the code in its
// position key, and one with nothing known, which is drawn as "?" with quantity 0.
std::vector<Position> sample_positions() {
    Position by_code = position(std::nullopt, 1.0);
    by_code.positionKey = PositionKey{std::nullopt, "PC-9"};
    return {position("AAPL", 10.0, 1500.5, 150.05), position("MSFT", 0.0), position("TSLA", -3.0), by_code,
            position(std::nullopt, std::nullopt)};
}

TEST(RenderPositionsTest, CellsTextsAndColours) {
    struct Case {
        std::string symbol;
        std::string row;
        std::string quantity;
        Color quantity_color;
    };
    const Case cases[] = {
        {"AAPL", "│AAPL", "10", Color::Green}, {"MSFT", "│MSFT", "0", Color::Green},
        {"TSLA", "│TSLA", "-3", Color::Red},   {"PC-9", "│PC-9", "1", Color::Green},
        {"?", "│?", "0", Color::Green},
    };
    App app = blank_app();
    app.state.positions = sample_positions();
    app.active_symbol = "AAPL";
    const auto screen = draw(app, 100, 30);
    for (const auto& c : cases) {
        const auto y = row_of(screen, c.row);
        ASSERT_TRUE(y) << c.symbol << "\n" << printable(screen);
        // The active symbol's cell is cyan, and every other symbol is white, both bold.
        const Color symbol_color = c.symbol == "AAPL" ? Color::Cyan : Color::White;
        EXPECT_EQ(style_in_row(screen, *y, c.symbol), term::fg(symbol_color).bold()) << c.symbol;
        EXPECT_EQ(style_in_row(screen, *y, c.quantity), term::fg(c.quantity_color).bold()) << c.symbol;
    }
    const auto aapl = *row_of(screen, "│AAPL");
    EXPECT_EQ(style_in_row(screen, aapl, "1500.50"), term::fg(Color::White));
    EXPECT_EQ(style_in_row(screen, aapl, "150.05"), term::fg(Color::White));
    const auto msft = *row_of(screen, "│MSFT");
    // MSFT has no cost, so its row must contain a dash in some style.
    EXPECT_TRUE(style_in_row(screen, msft, "--").has_value());
    const auto header = *row_of(screen, "│Symbol");
    EXPECT_TRUE(row_text(screen, header).find("Qty") != std::string::npos);
    // Column titles are bold yellow; the header row is found by its first title, Symbol.
    EXPECT_EQ(style_in_row(screen, header, "Cost Basis"), term::fg(Color::Yellow).bold());
}

TEST(RenderPositionsTest, TitleAndBorderFollowTheFocus) {
    struct Case {
        std::string name;
        bool orders_focused;
        std::string title;
        Color border;
    };
    const Case cases[] = {
        {"positions focused", false, " Positions (5) — Tab:switch ", Color::Cyan},
        {"orders focused", true, " Positions (5) ", Color::Gray},
    };
    for (const auto& c : cases) {
        App app = blank_app();
        app.state.positions = sample_positions();
        app.orders_focused = c.orders_focused;
        const auto screen = draw(app, 100, 24);
        const auto title = find_text(screen, c.title);
        ASSERT_TRUE(title) << c.name << "\n" << printable(screen);
        // The title starts at x = 1, right after the corner cell, and takes the border's colour.
        EXPECT_EQ(title->x, 1) << c.name;
        EXPECT_EQ(style_of(screen, c.title), term::fg(c.border)) << c.name;
        EXPECT_EQ(screen.get(0, title->y)->symbol, "┌") << c.name;
        EXPECT_EQ(screen.get(0, title->y)->style, term::fg(c.border)) << c.name;
    }
}

// A long position is valued at the bid and a short one at the ask. Without that side, the last
// trade is used. Profit is market value minus cost basis, or minus quantity × cost when there is
// no basis.
TEST(RenderPositionsTest, EachPositionIsValuedAtWhatClosingItWouldGetNow) {
    struct Case {
        std::string name;
        Position position;
        std::optional<PriceQuote> quote;
        std::vector<std::string> cells;  // Qty, Cost, Mark, Cost Basis, Mkt Value, Unrl P&L
        std::optional<Color> pnl_color;
    };
    // Long: 10 × 159 = 1590.00, and 1590.00 − 1500.50 = +89.50. Short: −3 × 192 = −576.00, and
    // −576 − (−3 × 200) = +24.00. Losing: 2 × 449 = 898.00, and 898 − 1000 = −102.00. AMD has no
    // bid, so it uses the last trade: 99.50 − 100.00 = −0.50.
    const Case cases[] = {
        {"long, at the bid", position("AAPL", 10.0, 150.05, 1500.50), quote("AAPL", 159.0, 161.0, 160.0),
         {"10", "150.05", "159.00", "1500.50", "1590.00", "+89.50"}, Color::Green},
        {"short, at the ask", position("TSLA", -3.0, 200.0), quote("TSLA", 190.0, 192.0, std::nullopt),
         {"-3", "200.00", "192.00", "--", "-576.00", "+24.00"}, Color::Green},
        {"losing", position("NVDA", 2.0, 500.0, 1000.0), quote("NVDA", 449.0, 451.0, 0.0),
         {"2", "500.00", "449.00", "1000.00", "898.00", "-102.00"}, Color::Red},
        {"without the closing side, at the last trade", position("AMD", 1.0, 100.0, 100.0),
         quote("AMD", std::nullopt, 101.0, 99.5), {"1", "100.00", "99.50", "100.00", "99.50", "-0.50"}, Color::Red},
        {"no quote yet", position("MSFT", 5.0, 300.0, 1500.0), std::nullopt,
         {"5", "300.00", "--", "1500.00", "--", "--"}, std::nullopt},
        {"a bid of zero and no last trade is no price", position("ZZ", 1.0, 100.0, 100.0),
         quote("ZZ", 0.0, 101.0, std::nullopt), {"1", "100.00", "--", "100.00", "--", "--"}, std::nullopt},
    };
    for (const auto& c : cases) {
        App app = blank_app();
        app.state.positions = {c.position};
        if (c.quote) {
            app.state.quotes[c.quote->symbol] = *c.quote;
            // A quote is used only for a symbol listed in quoted_symbols, which the last block
            // below relies on.
            app.quoted_symbols.insert(c.quote->symbol);
        }
        const auto screen = draw(app, 120, 24);
        const auto y = row_of(screen, "│" + *c.position.symbol);
        ASSERT_TRUE(y) << c.name << "\n" << printable(screen);
        const std::string text = row_text(screen, *y);
        // Each cell is searched with a leading space from where the previous one ended. This
        // forces the cells to appear left to right and stops "10" from matching inside "1500.50".
        std::size_t at = 0;
        for (const auto& cell : c.cells) {
            at = text.find(" " + cell, at);
            ASSERT_NE(at, std::string::npos) << c.name << ": " << cell << " in " << text;
            at += cell.size() + 1;
        }
        if (c.pnl_color) {
            EXPECT_EQ(style_in_row(screen, *y, c.cells.back()), term::fg(*c.pnl_color)) << c.name;
        }
    }
    // The last quote of a symbol the connection no longer streams values nothing.
    App app = blank_app();
    app.state.positions = {position("AAPL", 10.0, 150.05, 1500.50)};
    app.state.quotes["AAPL"] = quote("AAPL", 159.0, 161.0, 160.0);
    const auto screen = draw(app, 120, 24);
    const std::string row = row_text(screen, *row_of(screen, "│AAPL"));
    // AAPL has a stored quote but is not in quoted_symbols, so neither its mark nor its value may
    // appear.
    EXPECT_EQ(row.find("159.00"), std::string::npos) << row;
    EXPECT_EQ(row.find("1590.00"), std::string::npos) << row;
}

// Numbers are right-aligned: the last digit of each figure falls in the same column as the last
// character of its title.
TEST(RenderPositionsTest, FiguresLineUpOnTheirLastDigitUnderTheirTitles) {
    App app = blank_app();
    app.state.positions = {position("AAPL", 100.0, 187.25, 18725.0), position("MSFT", -20.0, 418.0, -8360.0)};
    app.state.quotes["AAPL"] = quote("AAPL", 187.5, 187.52, std::nullopt);
    app.quoted_symbols = {"AAPL"};
    const auto screen = draw(app, 80, 24);
    const auto header = row_of(screen, "│Symbol");
    ASSERT_TRUE(header) << printable(screen);
    // Returns the column just past the text, using display width so that the multi-byte "│" and
    // similar characters count as one cell each. A missing text fails the expectation and returns
    // 0.
    const auto end_of = [&](std::uint16_t y, std::string_view text) {
        const auto spot = find_text(screen, text, y);
        EXPECT_TRUE(spot && spot->y == y) << text << " in row " << y << "\n" << printable(screen);
        return spot ? spot->x + term::display_width(text) : 0;
    };
    const auto aapl = *row_of(screen, "│AAPL");
    const auto msft = *row_of(screen, "│MSFT");
    EXPECT_EQ(end_of(*header, "Qty"), end_of(aapl, "100"));
    EXPECT_EQ(end_of(aapl, "100"), end_of(msft, "-20"));
    EXPECT_EQ(end_of(*header, "Cost Basis"), end_of(aapl, "18725.00"));
    EXPECT_EQ(end_of(aapl, "18725.00"), end_of(msft, "-8360.00"));
    // 100 × 187.50 (the bid) = 18750.00, and 18750.00 − 18725.00 = +25.00.
    EXPECT_EQ(end_of(*header, "Unrl P&L"), end_of(aapl, "+25.00"));
}

TEST(RenderPositionsTest, SelectedRowIsHighlightedAndScrolledIntoView) {
    App app = blank_app();
    // Thirty positions S0..S29, each with quantity i + 1, overflow the table.
    for (int i = 0; i < 30; ++i) app.state.positions.push_back(position("S" + std::to_string(i), i + 1.0));
    struct Step {
        std::size_t selected;
        std::string shown;
        std::string hidden;
    };
    // Four body rows fit at this height; the view follows the selection both ways.
    const Step steps[] = {
        {25, "│S25 ", "│S21 "}, {27, "│S27 ", "│S23 "}, {24, "│S24 ", "│S28 "}, {0, "│S0 ", "│S4 "}};
    for (const auto& step : steps) {
        app.positions_table.select(step.selected);
        const auto screen = draw(app, 100, 24);
        const auto y = row_of(screen, step.shown);
        ASSERT_TRUE(y) << step.selected << "\n" << printable(screen);
        // substr(3) skips the three UTF-8 bytes of "│" to leave just the symbol cell.
        EXPECT_EQ(style_in_row(screen, *y, step.shown.substr(3)), kSelected) << step.selected;
        EXPECT_FALSE(row_of(screen, step.hidden)) << step.selected << "\n" << printable(screen);
    }
    // The scrolling seen on screen leaves the table's stored offset at 0.
    EXPECT_EQ(app.positions_table.offset, 0u);
}

// Builds an order keyed by its chain id, with instrument, side, status and transaction time, all
// of which may be absent.
Order order(std::string key, std::optional<std::string> instrument, std::optional<std::string> side,
            std::optional<std::string> status, std::optional<std::string> time) {
    Order o;
    o.orderChainId = std::move(key);
    o.instrument = std::move(instrument);
    o.side = std::move(side);
    o.status = std::move(status);
    o.transactionTime = std::move(time);
    return o;
}

SessionOrders sample_orders() {
    Order working = order("C1", "AAPL", "BUY", "WORKING", "2024-05-01T14:03:07Z");
    working.type = "LIMIT";
    working.quantity = 5.0;
    working.limitPrice = 100.0;
    // This order has no chain id and is shown under its order id O2. It has only an issue time,
    // and a negative quantity.
    Order filled = order("", "MSFT", "SELL", "FILLED", std::nullopt);
    filled.orderChainId.reset();
    filled.orderId = "O2";
    filled.type = "MARKET";
    filled.quantity = -2.0;
    filled.averagePrice = 300.25;
    filled.issueTime = "10:00:00";
    Order bare = order("C3", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // The map keys match each order's shown id.
    return {{"C1", working}, {"O2", filled}, {"C3", bare}};
}

TEST(RenderOrdersTest, CellsTextsAndColoursOfWorkingAndFinishedOrders) {
    App app = blank_app();
    app.session_orders = sample_orders();
    app.orders_focused = true;
    const auto screen = draw(app, 120, 30);
    const auto positions_header = row_of(screen, "│Symbol");
    ASSERT_TRUE(positions_header) << printable(screen);
    // The orders table is below the positions table, so its header is searched from the row after
    // the positions header.
    const auto orders_header = find_text(screen, "│Id", *positions_header + 1);
    ASSERT_TRUE(orders_header) << printable(screen);
    EXPECT_EQ(style_in_row(screen, orders_header->y, "Status"), term::fg(Color::Yellow).bold());

    struct Case {
        std::string name;
        std::vector<std::string> cells;
    };
    // Newest first; an order without a time comes last.
    const Case rows[] = {
        {"working", {"C1", "AAPL", "BUY", "LIMIT", "5", "100.00", "--", "WORKING", "14:03:07"}},
        {"finished", {"O2", "MSFT", "SELL", "MARKET", "2", "--", "300.25", "FILLED", "10:00:00"}},
        {"nothing known", {"C3", "?", "?", "?", "0", "--", "--", "?", "--"}},
    };
    const auto first_order_row = static_cast<std::uint16_t>(orders_header->y + 1);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto y = static_cast<std::uint16_t>(first_order_row + i);
        const std::string text = row_text(screen, y);
        std::size_t at = 0;
        for (const auto& cell : rows[i].cells) {
            // Cells are searched in order, each after the previous one, so the column order is
            // checked as well.
            at = text.find(cell, at);
            ASSERT_NE(at, std::string::npos) << rows[i].name << ": " << cell << " in " << text;
            at += cell.size();
        }
    }
    const auto working = first_order_row;
    EXPECT_EQ(style_in_row(screen, working, "AAPL"), term::fg(Color::White));
    EXPECT_EQ(style_in_row(screen, working, "BUY"), term::fg(Color::Green).bold());
    EXPECT_EQ(style_in_row(screen, working, "WORKING"), term::fg(Color::Cyan));
    EXPECT_EQ(style_in_row(screen, working, "14:03:07"), term::fg(Color::White));
    const auto finished = static_cast<std::uint16_t>(first_order_row + 1);
    // Every cell of a finished order is grey, whatever its side or status.
    for (const std::string cell : {"MSFT", "SELL", "MARKET", "300.25", "FILLED", "10:00:00"}) {
        EXPECT_EQ(style_in_row(screen, finished, cell), term::fg(Color::Gray)) << cell;
    }
    const auto bare = static_cast<std::uint16_t>(first_order_row + 2);
    // Collects the "?" cells of the bare order: instrument, side, type and status, in that order.
    // The type mark is not style-checked.
    std::vector<const term::Cell*> marks;
    for (std::uint16_t x = 0; x < 120; ++x) {
        if (screen.get(x, bare)->symbol == "?") marks.push_back(screen.get(x, bare));
    }
    ASSERT_EQ(marks.size(), 4u) << row_text(screen, bare);
    EXPECT_EQ(marks[0]->style, term::fg(Color::White));
    EXPECT_EQ(marks[1]->style, term::fg(Color::Red).bold()) << "a side other than BUY is red";
    EXPECT_EQ(marks[3]->style, term::fg(Color::Cyan));
}

TEST(RenderOrdersTest, TheIdColumnIsAsWideAsTheIdsShown) {
    App app = blank_app();
    app.session_orders = sample_orders();
    // A long foreign id must appear in full, followed by a space, at both widths, so the Id column
    // grows to fit it.
    Order foreign = order("perm:1000001001", "MSFT", "BUY", "WORKING", "2024-05-01T15:00:00Z");
    app.session_orders.emplace("perm:1000001001", foreign);
    for (const std::uint16_t width : {80, 200}) {
        const auto screen = draw(app, width, 24);
        const auto y = row_of(screen, "│perm:1000001001 ");
        EXPECT_TRUE(y) << width << "\n" << printable(screen);
        EXPECT_TRUE(row_of(screen, "│C1 ")) << width << "\n" << printable(screen);
    }
}

TEST(RenderOrdersTest, TimeColumnKeepsHoursMinutesAndSecondsOfLongTimes) {
    struct Case {
        std::optional<std::string> transaction;
        std::optional<std::string> issue;
        std::string shown;
    };
    // The transaction time is used before the issue time. ISO times shrink to HH:MM:SS, dropping
    // fractional seconds. A string too short to hold them is shown whole, and no time at all is a
    // dash.
    const Case cases[] = {
        {"2024-05-01T14:03:07Z", "2024-05-01T09:00:00Z", " 14:03:07 "},
        {std::nullopt, "2024-05-01T09:30:01.123Z", " 09:30:01 "},
        {"2024-05-01T14:0", std::nullopt, " 2024-05-01T14:0 "},
        {std::nullopt, std::nullopt, " -- "},
    };
    for (const auto& c : cases) {
        App app = blank_app();
        Order o = order("C1", "AAPL", "BUY", "WORKING", c.transaction);
        o.issueTime = c.issue;
        o.limitPrice = 1.0;
        o.averagePrice = 1.0;
        app.session_orders = {{"C1", o}};
        const auto screen = draw(app, 200, 30);
        const auto y = row_of(screen, "│C1 ");
        ASSERT_TRUE(y) << printable(screen);
        EXPECT_NE(row_text(screen, *y).find(c.shown), std::string::npos)
            << c.shown << " in " << row_text(screen, *y);
    }
}

TEST(RenderOrdersTest, TitleAndBorderFollowTheFocus) {
    struct Case {
        std::string name;
        bool orders_focused;
        std::string title;
        Color border;
    };
    const Case cases[] = {
        {"orders focused", true, " Orders (3) — Tab:switch ", Color::Cyan},
        {"positions focused", false, " Orders (3) ", Color::Gray},
    };
    for (const auto& c : cases) {
        App app = blank_app();
        app.session_orders = sample_orders();
        app.orders_focused = c.orders_focused;
        const auto screen = draw(app, 120, 30);
        const auto title = find_text(screen, c.title);
        ASSERT_TRUE(title) << c.name << "\n" << printable(screen);
        EXPECT_EQ(style_of(screen, c.title), term::fg(c.border)) << c.name;
        EXPECT_EQ(screen.get(0, title->y)->style, term::fg(c.border)) << c.name;
    }
}

TEST(RenderOrdersTest, SelectedOrderRowIsHighlighted) {
    App app = blank_app();
    app.session_orders = sample_orders();
    app.orders_focused = true;
    app.selected_order = "O2";
    // place_selections runs before drawing; the test relies on it to turn selected_order into the
    // highlighted O2 row.
    place_selections(app);
    const auto screen = draw(app, 120, 30);
    const auto y = row_of(screen, "│O2");
    ASSERT_TRUE(y) << printable(screen);
    EXPECT_EQ(style_in_row(screen, *y, "MSFT"), kSelected);
    EXPECT_EQ(style_in_row(screen, *y, "FILLED"), kSelected);
    // The other rows keep their own styles.
    EXPECT_EQ(style_in_row(screen, *row_of(screen, "│C1"), "AAPL"), term::fg(Color::White));
}

// Builds a FILLED order with one leg, whose position effect marks it as opening or closing, plus
// its average price and filled quantity.
Order fill(std::string key, std::string instrument, std::string side, std::string effect, double price,
           double quantity, std::string time) {
    Order o = order(std::move(key), std::move(instrument), std::move(side), "FILLED", std::move(time));
    o.legs = std::vector<OrderLeg>{OrderLeg{}};
    o.legs->front().positionEffect = std::move(effect);
    o.averagePrice = price;
    o.filledQuantity = quantity;
    return o;
}

TEST(RenderOrdersTest, RealisedProfitAndLossCell) {
    App app = blank_app();
    // For X, the sell of 3 at 120 closes lots in fill order: 2 × (120 − 100) + 1 × (120 − 110) =
    // +50.00. For Y, buying back the short of 1 sold at 10 for 12 gives −2.00, and another Y row
    // shows +0.00. Z's closing fill has no opening fill in the session.
    const std::vector<Order> orders = {
        fill("A1", "X", "BUY", "OPENING", 100.0, 2.0, "2024-05-01T10:00:01Z"),
        fill("A2", "X", "BUY", "OPENING", 110.0, 5.0, "2024-05-01T10:00:02Z"),
        fill("A3", "X", "SELL", "CLOSING", 120.0, 3.0, "2024-05-01T10:00:03Z"),
        fill("B1", "Y", "SELL", "OPENING", 10.0, 1.0, "2024-05-01T10:00:04Z"),
        fill("B2", "Y", "BUY", "CLOSING", 12.0, 1.0, "2024-05-01T10:00:05Z"),
        fill("B3", "Y", "BUY", "CLOSING", 12.0, 1.0, "2024-05-01T10:00:06Z"),
        fill("C1", "Z", "SELL", "CLOSING", 12.0, 1.0, "2024-05-01T10:00:07Z"),
    };
    // The orders are keyed by their chain ids, all of which are set by fill.
    for (const auto& o : orders) app.session_orders[*o.orderChainId] = o;
    const auto screen = draw(app, 160, 40);
    struct Case {
        std::string pnl;
        std::string same_row;
        Color color;
    };
    const Case cases[] = {
        {"+50.00", "120.00", Color::Green},
        {"-2.00", " Y ", Color::Red},
        {"+0.00", " Y ", Color::Green},
    };
    // Each figure is found by its own text and must share its row with the named price or symbol.
    // Gains are green and losses red, and +0.00 counts as green.
    for (const auto& c : cases) {
        const auto y = row_of(screen, c.pnl);
        ASSERT_TRUE(y) << c.pnl << "\n" << printable(screen);
        EXPECT_NE(row_text(screen, *y).find(c.same_row), std::string::npos) << row_text(screen, *y);
        EXPECT_EQ(style_in_row(screen, *y, c.pnl), term::fg(c.color)) << c.pnl;
    }
    const auto unmatched = row_of(screen, "│C1 ");
    ASSERT_TRUE(unmatched);
    // The Z row must hold no "+" figure at all.
    EXPECT_EQ(row_text(screen, *unmatched).find('+'), std::string::npos) << row_text(screen, *unmatched);
}

}  // namespace render_tables
}  // namespace
}  // namespace pelbrook::tui::testing
