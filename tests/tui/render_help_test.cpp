/*
 * Tests the help overlay. Tests cover the keys that open and close it and the keys it swallows
 * while open. Its content must match the live key tables and the configured hotkeys. It is
 * snapshotted at 80×24 and 200×60, scrolled at 80×24 and drawn at tiny sizes. Most tests begin
 * with help_app, which opens the overlay with '?', so they start in Help mode.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/render_test_support.hpp"
#include "tui/src/draw/help_view.hpp"
#include "tui/src/input/keys.hpp"

namespace pelbrook::tui::testing {
namespace {

using term::Key;

// A key event for F1, the other key that opens the help.
term::KeyEvent f1() { return term::KeyEvent{term::KeyCode::function(1)}; }

App help_app() {
    App app = blank_app();
    connect_app(app);
    app.config.hotkeys = default_hotkeys();
    // An extra F5 binding, beyond the defaults, whose 3.0 and 2 show up in the overlay as "buy 3
    // at the ask, offset 2 ticks".
    app.config.hotkeys.push_back(HotkeyBinding{"F5", "limit_buy", 3.0, std::nullopt, 2});
    // The parsed bindings feed the key handling and the overlay's hotkey section; .value() assumes
    // the configuration parses.
    app.hotkeys = read_hotkeys(app.config.hotkeys).value();
    // dispatch_key returns false here as it does for every key in these tests, and the mode check
    // confirms '?' opened the help.
    EXPECT_FALSE(dispatch_key(app, press('?')));
    EXPECT_EQ(app.mode, Mode::Help);
    return app;
}

// All eight opener/closer pairs run, each on a fresh app, so no pair depends on the one before.
TEST(HelpKeysTest, QuestionMarkAndF1OpenIt_EscQuestionMarkF1AndQCloseIt) {
    const std::vector<term::KeyEvent> openers = {press('?'), f1()};
    const std::vector<term::KeyEvent> closers = {press(Key::Esc), press('?'), f1(), press('q')};
    for (const auto& open : openers) {
        for (const auto& close : closers) {
            App app = blank_app();
            EXPECT_FALSE(dispatch_key(app, open));
            EXPECT_EQ(app.mode, Mode::Help) << term::describe(open);
            // q closes the help; it does not quit.
            EXPECT_FALSE(dispatch_key(app, close)) << term::describe(close);
            EXPECT_EQ(app.mode, Mode::Normal) << term::describe(open) << " then " << term::describe(close);
        }
    }
}

// Each of these keys means something on the main screen, yet under Help it leaves the mode alone.
// Tab must not move focus to the orders table.
TEST(HelpKeysTest, WhileOpenTheMainScreenKeysDoNothing) {
    App app = help_app();
    for (const auto key : {press('b'), press('x'), press('c'), press(Key::Tab), press('a')}) {
        EXPECT_FALSE(dispatch_key(app, key));
        EXPECT_EQ(app.mode, Mode::Help) << term::describe(key);
    }
    EXPECT_FALSE(app.orders_focused);
}

// Everything the key handling knows is in the overlay: every main-screen key and what it does,
// and every configured hotkey by the name the trader presses.
TEST(HelpOverlayTest, ListsTheLiveKeyTablesAndTheConfiguredHotkeys) {
    App app = help_app();
    const auto screen = draw(app, 200, 60);
    const std::string text = printable(screen);
    // The expected text comes from current_main_keys and help_sections themselves, so a key added
    // to those tables must also reach the overlay.
    for (const auto& key : current_main_keys(app)) {
        EXPECT_NE(text.find(std::string(key.what)), std::string::npos) << key.what << "\n" << text;
    }
    // Hotkeys appear by the key the trader presses (!, Alt+1, F5, C), next to a description built
    // from each binding.
    for (const char* shown : {"!  ", "buy 1 at the ask", "Alt+1", "sell 1 at the bid, offset 0.05", "F5 ",
                              "buy 3 at the ask, offset 2 ticks", "C  ", "close half the position", "PgDn",
                              "Shift+Tab", "Order dialog", "Configuration editor", "Account switcher"}) {
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    }
    for (const auto& section : help_sections(app)) {
        EXPECT_NE(text.find(section.title), std::string::npos) << section.title;
    }
}

TEST(HelpOverlayTest, At80x24ItScrollsAndStopsAtTheEnd) {
    App app = help_app();
    auto screen = draw(app, 80, 24);
    EXPECT_TRUE(find_text(screen, "Main screen"));
    EXPECT_TRUE(find_text(screen, "lines 1–21 of "));
    dispatch_key(app, press(Key::PageDown));
    screen = draw(app, 80, 24);
    EXPECT_FALSE(find_text(screen, "Main screen"));
    EXPECT_TRUE(find_text(screen, "lines 22–42 of "));
    for (int i = 0; i < 10; ++i) dispatch_key(app, press(Key::PageDown));
    screen = draw(app, 80, 24);
    // The last line of the last section is at the bottom; no blank page past the end.
    EXPECT_EQ(row_of(screen, "back to the top"), 21);
    // g returns to the first line.
    dispatch_key(app, press('g'));
    screen = draw(app, 80, 24);
    EXPECT_TRUE(find_text(screen, "Main screen"));
}

TEST(HelpOverlayTest, TextSnapshotAt80x24) {
    App app = help_app();
    const std::vector<std::string> expected = {
        " ┌ Help ──────────────────────────────────────────────────────────────────────┐",
        "┌│Main screen                                                                 │┐",
        "││  ↑ k                 select the row above                                  ││",
        "││  ↓ j                 select the row below                                  ││",
        "└│  PgUp                select a page of rows up                              │┘",
        " │  PgDn                select a page of rows down                            │",
        "┌│  Home g              select the first row                                  │┐",
        "││  End G               select the last row                                   ││",
        "││  Tab                 switch between positions and orders                   ││",
        "││  Enter               show the selected order's details                     ││",
        "││  b                   buy: open the order dialog                            ││",
        "││  s                   sell: open the order dialog                           ││",
        "└│  x                   close the position / cancel the order                 │┘",
        "┌│  a                   switch accounts                                       │┐",
        "││  c                   connect (or reconnect now)                            ││",
        "││  d                   disconnect                                            ││",
        "││  r                   refresh positions, orders and balances                ││",
        "││  Esc                 edit the configuration                                ││",
        "││  ? F1                this help                                             ││",
        "││  q                   quit (Ctrl+c quits from anywhere)                     ││",
        "││                                                                            ││",
        "││Hotkeys (trade the active symbol)                                           ││",
        "└│ Esc/?/F1/q:close  ↑↓ PgUp PgDn:scroll  lines 1–21 of 67                    │┘",
        " └────────────────────────────────────────────────────────────────────────────┘",
    };
    EXPECT_EQ(screen_rows(draw(app, 80, 24)), expected) << printable(draw(app, 80, 24));
}

TEST(HelpOverlayTest, TextSnapshotAt200x60) {
    App app = help_app();
    const auto screen = draw(app, 200, 60);
    // The box is located by its top-left corner. From there the scan walks right to the matching ┐
    // to find the inner width.
    const auto top = find_text(screen, "┌ Help ");
    ASSERT_TRUE(top) << printable(screen);
    // The rows inside the overlay's box, each without its trailing blanks.
    std::uint16_t right = top->x;
    while (right + 1 < 200 && screen.get(right, top->y)->symbol != "┐") ++right;
    std::vector<std::string> shown;
    // Rows are read while the left border shows │, so the loop stops at the bottom corner └.
    for (auto y = static_cast<std::uint16_t>(top->y + 1); y < 60 && screen.get(top->x, y)->symbol == "│"; ++y) {
        std::string row;
        for (auto x = static_cast<std::uint16_t>(top->x + 1); x < right; ++x) row += screen.get(x, y)->symbol;
        // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the row
        // becomes "".
        row.erase(row.find_last_not_of(' ') + 1);
        shown.push_back(row);
    }
    // At 200×60 everything fits: the sections form two columns, and the footer has no line count.
    const std::vector<std::string> expected = {
        "Main screen                                                    Configuration editor",
        "  ↑ k                 select the row above                       Esc                 close without saving",
        "  ↓ j                 select the row below                       Enter               save",
        "  PgUp                select a page of rows up                   Shift+Tab           previous field",
        "  PgDn                select a page of rows down                 Tab                 next field",
        "  Home g              select the first row                       ← →                 flip a choice",
        "  End G               select the last row                        Backspace           delete the last character",
        "  Tab                 switch between positions and orders        characters          type; Space flips a choice",
        "  Enter               show the selected order's details",
        "  b                   buy: open the order dialog               Order details",
        "  s                   sell: open the order dialog                Esc Enter q         close",
        "  x                   close the position / cancel the order",
        "  a                   switch accounts                          Help",
        "  c                   connect (or reconnect now)                 Esc ? F1 q          close the help",
        "  d                   disconnect                                 ↑ k                 scroll up",
        "  r                   refresh positions, orders and balances     ↓ j                 scroll down",
        "  Esc                 edit the configuration                     PgUp                scroll a page up",
        "  ? F1                this help                                  PgDn Space          scroll a page down",
        "  q                   quit (Ctrl+c quits from anywhere)          Home g              back to the top",
        "",
        "Hotkeys (trade the active symbol)",
        "  !                   buy 1 at the ask",
        "  @                   buy 2 at the ask",
        "  Alt+1               sell 1 at the bid, offset 0.05",
        "  Alt+2               sell 2 at the bid, offset 0.05",
        "  C                   close half the position",
        "  X                   close the position at market",
        "  F5                  buy 3 at the ask, offset 2 ticks",
        "",
        "Order dialog",
        "  Esc                 close the dialog",
        "  Enter               send the order",
        "  Shift+Tab           previous field",
        "  Tab                 next field",
        "  ← → Space           flip side, type or time in force",
        "  Backspace           delete the last character",
        "  letters, digits, .  type into the field",
        "",
        "Confirmation",
        "  y Y Enter           send",
        "  n N Esc             do not send",
        "",
        "Account switcher",
        "  Esc q               close",
        "  ↑ k                 previous account",
        "  ↓ j                 next account",
        "  Enter               switch to the highlighted account",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        " Esc/?/F1/q:close",
    };
    EXPECT_EQ(shown, expected) << printable(screen);
}

TEST(HelpOverlayTest, TinyTerminalsDoNotCrash) {
    // Sizes down to 1×1 include ones too small for the box or its footer. Each draws, scrolls a
    // page and draws again, which checks only that nothing crashes.
    for (const auto& [w, h] : {std::pair{1, 1}, {2, 2}, {10, 3}, {20, 5}, {41, 4}}) {
        App app = help_app();
        draw(app, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
        dispatch_key(app, press(Key::PageDown));
        draw(app, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
    }
}

}  // namespace
}  // namespace pelbrook::tui::testing
