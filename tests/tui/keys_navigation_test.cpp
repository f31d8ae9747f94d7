/*
 * Checks how navigation keys move the selection of whichever table has focus, running every case
 * against both the positions table and the orders table. Each app holds twenty rows whose ids
 * equal their indices, plus a preset page size. The app stores the selection as an item id, and
 * place_selections turns it into the row index the tests compare. The last test draws the screen,
 * so the page size comes from the rows the table actually shows.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/render_test_support.hpp"
#include "tui/src/input/keys.hpp"
#include "tui/src/trading/selection.hpp"

namespace pelbrook::tui::testing {
namespace {

using term::Key;
using term::KeyModifiers;

// The symbol is built before uid is moved out, and it is "S" plus the uid, so row i of
// app_with_rows shows "S<i>", which the drawing test searches for.
Position position_coded(std::string uid) {
    Position p;
    p.symbol = "S" + uid;
    p.uid = std::move(uid);
    p.quantity = 1;
    return p;
}

Order order_at(std::string key, std::string time) {
    Order o;
    o.orderChainId = std::move(key);
    o.instrument = "AAPL";
    o.status = "WORKING";
    o.transactionTime = std::move(time);
    return o;
}

// Twenty rows in each table; a page is what the table showed last.
App app_with_rows(bool orders_focused, std::size_t page) {
    // The focus flag picks which table the keys act on and which table's selected row selected_row
    // reads back.
    App app;
    app.orders_focused = orders_focused;
    for (int i = 0; i < 20; ++i) {
        app.state.positions.push_back(position_coded(std::to_string(i)));
        // Newest first: row i is the order with the i-th latest time.
        app.session_orders.emplace(std::to_string(i), order_at(std::to_string(i), std::to_string(100 - i)));
    }
    // Both page sizes are set, so either focus steps by the same amount; with 7, PgDn from row 0
    // lands on row 7.
    app.positions_page = page;
    app.orders_page = page;
    return app;
}

std::optional<std::size_t> selected_row(App& app) {
    // The stored selection ids are mapped onto table rows first, so the row read here follows the
    // id held in the app.
    place_selections(app);
    return app.orders_focused ? app.orders_table.selected : app.positions_table.selected;
}

TEST(NavigationKeysTest, PagesEndsAndTheFirstPressMoveTheFocusedTable) {
    struct Case {
        std::string name;
        std::vector<term::KeyEvent> keys;
        std::optional<std::size_t> row;
    };
    // With twenty rows and a page of 7, PgDn goes 0 to 7 to 14 and then clamps at 19. PgUp from 19
    // gives 12, and PgUp from row 1 clamps at 0. Both 'G' with Shift and plain 'G' select the last
    // row.
    const Case cases[] = {
        {"the first j selects the first row", {press('j')}, 0},
        {"the first ↓ selects the first row", {press(Key::Down)}, 0},
        {"a second j moves on", {press('j'), press('j')}, 1},
        {"the first PgDn selects the first row", {press(Key::PageDown)}, 0},
        {"PgDn moves a page of rows", {press('j'), press(Key::PageDown)}, 7},
        {"PgDn stops at the last row",
         {press('j'), press(Key::PageDown), press(Key::PageDown), press(Key::PageDown)},
         19},
        {"PgUp moves a page back", {press('G'), press(Key::PageUp)}, 12},
        {"PgUp stops at the first row", {press('j'), press('j'), press(Key::PageUp)}, 0},
        {"G selects the last row", {press('G', KeyModifiers::Shift)}, 19},
        {"End selects the last row", {press(Key::End)}, 19},
        {"Home selects the first row", {press('G'), press(Key::Home)}, 0},
        {"g selects the first row", {press(Key::End), press('g')}, 0},
        {"Ctrl+g is not g", {press(Key::End), press('g', KeyModifiers::Ctrl)}, 19},
    };
    // Every case runs on a fresh app for each focus, so no selection carries from one case or
    // table into the next.
    for (const bool orders_focused : {false, true}) {
        for (const auto& c : cases) {
            App app = app_with_rows(orders_focused, 7);
            // normal_key returns true only to quit, so each navigation key must return false.
            for (const auto& key : c.keys) EXPECT_FALSE(normal_key(app, key)) << c.name;
            EXPECT_EQ(selected_row(app), c.row) << c.name << (orders_focused ? " (orders)" : " (positions)");
        }
    }
}

TEST(NavigationKeysTest, EmptyTablesStayUnselected) {
    for (const auto key : {press(Key::PageDown), press(Key::PageUp), press(Key::Home), press('G')}) {
        // A default App has no rows at all, so none of these keys may create a selection.
        App app;
        normal_key(app, key);
        EXPECT_EQ(app.selected_position, std::nullopt) << term::describe(key);
    }
}

TEST(NavigationKeysTest, TheSelectionIsHeldByIdentityNotByRow) {
    // With a page of 5, End selects id "19" at row 19. After the insert that id sits at row 20, so
    // PgUp moves to row 15, which now holds the position with uid "14".
    App app = app_with_rows(false, 5);
    normal_key(app, press(Key::End));
    EXPECT_EQ(app.selected_position, "19");
    // A new position arrives at the top: the same position stays selected, one row lower.
    app.state.positions.insert(app.state.positions.begin(), position_coded("new"));
    EXPECT_EQ(selected_row(app), 20u);
    normal_key(app, press(Key::PageUp));
    EXPECT_EQ(app.selected_position, "14");
}

// A page is the rows the drawn table shows: after drawing, PgDn moves by exactly that many.
TEST(NavigationKeysTest, APageIsWhatTheTableShows) {
    // The page starts at 1, so the assert below proves that draw replaced it with the visible row
    // count.
    App app = app_with_rows(false, 1);
    connect_app(app);
    draw(app, 80, 24);
    const std::size_t page = app.positions_page;
    ASSERT_GT(page, 1u);
    normal_key(app, press('j'));
    // j selects row 0 first, so one PgDn should land exactly on row `page`.
    normal_key(app, press(Key::PageDown));
    EXPECT_EQ(selected_row(app), page);
    const auto screen = draw(app, 80, 24);
    // The selected row is in view.
    EXPECT_TRUE(find_text(screen, "S" + std::to_string(page))) << printable(screen);
}

}  // namespace
}  // namespace pelbrook::tui::testing
