/*
 * Checks how popups are placed and drawn. popup_rect is tested directly on a table of requested
 * sizes and areas. The account switcher is drawn through the full App renderer, and its frame,
 * rows, styles and clipping are read back from the screen buffer. A last test draws every mode at
 * sizes from one cell up to 200×60 and checks that the buffer keeps the requested area and the
 * positions selection is left alone. Every App is built by switcher_app on top of blank_app and
 * connect_app from the shared render test support.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/render_test_support.hpp"
#include "tui/src/draw/popup.hpp"

namespace pelbrook::tui::testing {
namespace {

using term::Color;
using term::Rect;

// Each case centres by halving the spare space and clamping the size to the area. For 50×8 in
// 100×30 that gives x = 25, y = (30 − 8) / 2 = 11. With 81 columns, (81 − 50) / 2 = 15.5 rounds
// down to 15. An offset area adds its origin: 5 + (20 − 10) / 2 = 10. An oversized side is cut to
// the area's side and starts at the area's edge.
TEST(PopupRectTest, CentresAndNeverExceedsTheArea) {
    struct Case {
        std::string name;
        std::uint16_t width;
        std::uint16_t height;
        Rect area;
        Rect expected;
    };
    const Case cases[] = {
        {"centred", 50, 8, Rect{0, 0, 100, 30}, Rect{25, 11, 50, 8}},
        {"odd spare space rounds down", 50, 8, Rect{0, 0, 81, 25}, Rect{15, 8, 50, 8}},
        {"offset area", 10, 4, Rect{5, 3, 20, 10}, Rect{10, 6, 10, 4}},
        {"wider than the area takes it all", 50, 8, Rect{0, 0, 30, 30}, Rect{0, 11, 30, 8}},
        {"taller than the area takes it all", 10, 40, Rect{2, 1, 30, 20}, Rect{12, 1, 10, 20}},
        {"empty area", 10, 4, Rect{0, 0, 0, 0}, Rect{0, 0, 0, 0}},
    };
    // The case name is streamed into the failure message so a failing row can be told apart.
    for (const auto& c : cases) EXPECT_EQ(popup_rect(c.width, c.height, c.area), c.expected) << c.name;
}

// Builds a connected app in switcher mode. Accounts are named ACC<i>/Code<i>, and even indices are
// paper accounts, odd ones live. current must be below accounts, because it indexes the vector
// unchecked.
App switcher_app(std::size_t accounts, std::size_t current, std::size_t highlighted) {
    App app = blank_app();
    connect_app(app);
    for (std::size_t i = 0; i < accounts; ++i) {
        const bool paper = i % 2 == 0;
        app.state.accounts.push_back(account("ACC" + std::to_string(i), "Code" + std::to_string(i), paper));
    }
    app.state.current_account = app.state.accounts[current];
    // The highlighted row is independent of the current account, so the marker and the highlight
    // can sit on different rows.
    app.account_index = highlighted;
    app.mode = Mode::AccountSwitch;
    return app;
}

TEST(AccountSwitcherTest, ListsAccountsWithMarkerBadgeAndHighlight) {
    // Three accounts make the popup 3 + 4 = 7 rows high. Centred in 100×30 it sits at x = 25 and y
    // = (30 − 7) / 2 = 11.
    App app = switcher_app(3, 1, 2);
    const auto screen = draw(app, 100, 30);
    const auto top = find_text(screen, "┌ Switch Account ");
    ASSERT_TRUE(top) << printable(screen);
    // 50 wide and accounts + 4 high, centred.
    EXPECT_EQ(top->x, 25);
    EXPECT_EQ(top->y, 11);
    // The right edge is 25 + 50 − 1 = 74 and the bottom is 11 + 7 − 1 = 17.
    EXPECT_EQ(screen.get(74, 11)->symbol, "┐");
    EXPECT_EQ(screen.get(74, 17)->symbol, "┘");
    EXPECT_EQ(style_of(screen, "┌ Switch Account "), term::fg(Color::Cyan));

    struct Line {
        std::string text;
        term::Style style;
    };
    const Line lines[] = {
        {"  ACC0 · Code0 · PAPER", term::fg(Color::White)},
        {"● ACC1 · Code1 · LIVE", term::fg(Color::White).bold()},
        {"  ACC2 · Code2 · PAPER", term::fg_on(Color::Black, Color::Cyan).bold()},
        {"", {}},
        {" ↑↓:select  Enter:switch  Esc:cancel", term::fg(Color::Gray)},
    };
    // Rows start just below the top border, at y = 12, and the inside starts at x = 26. Only each
    // expected text's length is compared, so the padding after it does not matter.
    for (std::uint16_t i = 0; i < std::size(lines); ++i) {
        const auto y = static_cast<std::uint16_t>(12 + i);
        const std::string inside = text_from(screen, 26, y).substr(0, lines[i].text.size());
        EXPECT_EQ(inside, lines[i].text) << i;
        if (!lines[i].text.empty()) {
            // The style is read at x = 27, past the marker column, so the check holds for the
            // space and the ● alike.
            EXPECT_EQ(screen.get(27, y)->style, lines[i].style) << i;
        }
    }
    EXPECT_EQ(style_in_row(screen, 13, "LIVE"), term::fg(Color::Red).bold()) << "a live account stands out";
    // The highlight spans the whole inside width.
    EXPECT_EQ(screen.get(72, 14)->style, term::fg_on(Color::Black, Color::Cyan).bold());
    // The popup blanks what it covers: no table border shows inside.
    EXPECT_EQ(text_from(screen, 26, 15).substr(0, 48), std::string(48, ' '));
}

// In the narrowest case the popup shrinks to 30 columns and sits at y = (24 − 7) / 2 = 8. At 6
// rows, four inside rows leave room for only three accounts. At 3 rows only the help line fits,
// and at 2 rows only the borders remain.
TEST(AccountSwitcherTest, SmallTerminalsShowOnlyTheAccountsThatFit) {
    struct Case {
        std::string name;
        std::uint16_t width;
        std::uint16_t height;
        std::size_t accounts;
        std::size_t shown;
        Rect popup;
    };
    const Case cases[] = {
        {"narrower than the popup", 30, 24, 3, 3, Rect{0, 8, 30, 7}},
        {"lower than the list", 80, 6, 10, 3, Rect{15, 0, 50, 6}},
        {"only the help fits", 80, 3, 10, 0, Rect{15, 0, 50, 3}},
        {"no inside at all", 80, 2, 10, 0, Rect{15, 0, 50, 2}},
    };
    for (const auto& c : cases) {
        App app = switcher_app(c.accounts, 0, 0);
        const auto screen = draw(app, c.width, c.height);
        EXPECT_EQ(screen.get(c.popup.x, c.popup.y)->symbol, "┌") << c.name << "\n" << printable(screen);
        EXPECT_EQ(screen.get(c.popup.right() - 1, c.popup.bottom() - 1)->symbol, "┘") << c.name;
        std::size_t shown = 0;
        // Rows are counted by the "· Code" part each account row contains, so the header and the
        // help line are not counted.
        for (std::uint16_t y = 0; y < c.height; ++y)
            shown += row_text(screen, y).find("· Code") != std::string::npos;
        EXPECT_EQ(shown, c.shown) << c.name << "\n" << printable(screen);
        // The help line is expected only when at least one row lies inside the borders.
        if (c.popup.height >= 3) {
            EXPECT_TRUE(find_text(screen, " ↑↓:select")) << c.name << "\n" << printable(screen);
        }
    }
}

// One app with positions, orders, a selection and a status is drawn in four modes at eleven sizes.
// The widths 49 and 51 sit on either side of the 50-column popup width.
TEST(RenderSizesTest, EveryScreenDrawsAtAnySizeDownToOneCell) {
    App app = switcher_app(4, 0, 3);
    app.state.positions.resize(3);
    app.state.positions[0].symbol = "AAPL";
    app.state.positions[0].quantity = -1.0;
    app.session_orders["C1"].instrument = "AAPL";
    app.session_orders["C2"].transactionTime = "2024-05-01T14:03:07Z";
    app.active_symbol = "AAPL";
    app.positions_table.select(2);
    app.orders_table.select(1);
    app.status = "Connected to dxtrade";
    const std::pair<std::uint16_t, std::uint16_t> sizes[] = {
        {1, 1}, {2, 1}, {1, 2}, {3, 3}, {10, 5}, {20, 12}, {40, 8}, {49, 30}, {51, 9}, {80, 24}, {200, 60}};
    for (const Mode mode : {Mode::Normal, Mode::AccountSwitch, Mode::OrderEntry, Mode::ConfigEditor}) {
        for (const auto& [width, height] : sizes) {
            app.mode = mode;
            const auto screen = draw(app, width, height);
            // The buffer must keep exactly the requested size, even when the frame is too small
            // for any widget.
            EXPECT_EQ(screen.area(), (Rect{0, 0, width, height}));
            // Drawing must not move the positions selection, whatever size the frame has.
            EXPECT_EQ(app.positions_table.selected, std::optional<std::size_t>(2));
        }
    }
}

}  // namespace
}  // namespace pelbrook::tui::testing
