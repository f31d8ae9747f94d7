#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/render_test_support.hpp"
#include "tui/src/help_view.hpp"
#include "tui/src/keys.hpp"

namespace pelbrook::tui::testing {
namespace {

using term::Key;

term::KeyEvent f1() { return term::KeyEvent{term::KeyCode::function(1)}; }

App help_app() {
    App app = blank_app();
    connect_app(app);
    app.config.hotkeys = default_hotkeys();
    app.config.hotkeys.push_back(HotkeyBinding{"F5", "limit_buy", 3.0, std::nullopt, 2});
    app.hotkeys = read_hotkeys(app.config.hotkeys).value();
    EXPECT_FALSE(dispatch_key(app, press('?')));
    EXPECT_EQ(app.mode, Mode::Help);
    return app;
}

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
    for (const auto& key : main_keys()) {
        EXPECT_NE(text.find(std::string(key.what)), std::string::npos) << key.what << "\n" << text;
    }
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
    dispatch_key(app, press('g'));
    screen = draw(app, 80, 24);
    EXPECT_TRUE(find_text(screen, "Main screen"));
}

TEST(HelpOverlayTest, TinyTerminalsDoNotCrash) {
    for (const auto& [w, h] : {std::pair{1, 1}, {2, 2}, {10, 3}, {20, 5}, {41, 4}}) {
        App app = help_app();
        draw(app, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
        dispatch_key(app, press(Key::PageDown));
        draw(app, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
    }
}

}  // namespace
}  // namespace pelbrook::tui::testing
