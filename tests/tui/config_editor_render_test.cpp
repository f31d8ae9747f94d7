// The configuration editor popup drawn into a buffer.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/render_test_support.hpp"

namespace pelbrook::tui::testing {
namespace {

using term::Color;
using term::Style;

// Styles the assertions expect: gray for labels, separators and the key hint line; white for edit
// text and for the unchosen value of a focused choice row; dark for field hints and for the
// unchosen value of an unfocused row; chosen for a choice row's selected value; cursor for the
// focused edit field.
const Style gray = term::fg(Color::Gray);
const Style white = term::fg(Color::White);
const Style dark = term::fg(Color::DarkGray);
const Style chosen = term::fg_on(Color::Black, Color::Cyan).bold();
const Style cursor = term::fg_on(Color::Black, Color::White).bold();

// Opens the configuration editor with every text field filled, so each test sets only focus and
// the fields it checks; the password's non-ASCII letter makes its byte count larger than its
// letter count.
App editor_app(BrokerType type) {
    App app = blank_app();
    app.mode = Mode::ConfigEditor;
    ConfigEditor& editor = app.config_editor;
    editor.broker_type = type;
    editor.base_url = "https://dx.example";
    editor.username = "alice";
    editor.password = "pässw";
    editor.gateway = "127.0.0.1:4002";
    editor.client_id = "7";
    editor.account = "ACC1";
    editor.debug_log = "";
    return app;
}

// The popup's inside rows, without trailing blanks.
std::vector<std::string> inside_rows(const term::Buffer& screen, term::Rect popup) {
    std::vector<std::string> rows;
    // Skips the border on all sides: for {17, 6, 66, 18}, y runs 7 to 22 and x runs 18 to 81,
    // giving 16 rows of 64 cells, so bottom() and right() are one past the last border cell.
    for (std::uint16_t y = popup.y + 1; y + 1 < popup.bottom(); ++y) {
        std::string text;
        for (std::uint16_t x = popup.x + 1; x + 1 < popup.right(); ++x) text += screen.get(x, y)->symbol;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        rows.push_back(text);
    }
    return rows;
}

// Pads edit text to the 42 columns that the expected rows give each field, so the hint after it
// starts in a fixed column; the text must be at most 42 bytes.
std::string pad(std::string text) { return text + std::string(42 - text.size(), ' '); }

TEST(ConfigEditorRenderTest, DxtradeShowsUrlLoginAndMaskedPassword) {
    App app = editor_app(BrokerType::Dxtrade);
    app.config_editor.focus = ConfigEditor::username_field;
    const auto screen = draw(app, 100, 30);
    // min(100, 66) wide, 18 high, centred.
    const term::Rect popup{17, 6, 66, 18};
    // Centring gives x = (100 - 66) / 2 = 17 and y = (30 - 18) / 2 = 6, so the far corner is at
    // (82, 23).
    EXPECT_EQ(screen.get(17, 6)->symbol, "┌");
    EXPECT_EQ(screen.get(82, 23)->symbol, "┘");
    EXPECT_EQ(style_of(screen, "┌ Configuration "), term::fg(Color::Cyan));
    const std::vector<std::string> expected = {
        "",
        "  Broker     dxTrade  |  IBKR    ←→/Space:toggle",
        "",
        "  URL       https://dx.example",
        "  Username  alice▌",
        // "pässw" is six bytes.
        "  Password  ******",
        "",
        "  Account   " + pad("ACC1") + "  optional",
        "  Allow live No   |  Yes",
        // The hint does not fit the 64 columns inside and is cut.
        "  Debug log " + pad("") + "  empty =…",
        "",
        "  Reconnect  No   |  Yes    by itself when the link is lost",
        "  Max wait  " + pad("30") + "  seconds",
        "",
        "  Tab:next field   Enter:save   Esc:cancel",
        "",
    };
    EXPECT_EQ(inside_rows(screen, popup), expected);
    // Screen row is 7 plus the inside row: 8 is the broker row, 10 to 12 are URL, username and
    // password, 14 is account, 15 allow live, 16 debug log, 18 reconnect, 19 max wait and 21 the
    // key hints.
    EXPECT_EQ(style_in_row(screen, 8, " dxTrade "), chosen);
    EXPECT_EQ(style_in_row(screen, 8, " IBKR "), dark);
    EXPECT_EQ(style_in_row(screen, 8, " | "), gray);
    EXPECT_EQ(style_in_row(screen, 8, "  Broker    "), gray);
    EXPECT_EQ(style_in_row(screen, 10, pad("https://dx.example")), white);
    EXPECT_EQ(style_in_row(screen, 11, "alice▌"), cursor);
    EXPECT_EQ(style_in_row(screen, 12, "******"), white);
    EXPECT_EQ(style_in_row(screen, 14, "  optional"), dark);
    EXPECT_EQ(style_in_row(screen, 15, " No  "), chosen);
    EXPECT_EQ(style_in_row(screen, 15, " Yes "), dark);
    EXPECT_EQ(style_in_row(screen, 16, "  empty ="), dark);
    EXPECT_EQ(style_in_row(screen, 18, " Yes "), chosen);
    EXPECT_EQ(style_in_row(screen, 18, " No  "), dark);
    EXPECT_EQ(style_in_row(screen, 19, pad("30")), white);
    EXPECT_EQ(style_in_row(screen, 19, "  seconds"), dark);
    EXPECT_EQ(style_in_row(screen, 21, "  Tab:next field"), gray);
    // The secret itself is drawn nowhere.
    EXPECT_FALSE(find_text(screen, "pässw"));
}

TEST(ConfigEditorRenderTest, IbkrShowsGatewayAndClientIdAndTheFocusedChoiceRow) {
    App app = editor_app(BrokerType::Ibkr);
    app.config_editor.focus = ConfigEditor::allow_live_field;
    app.config_editor.allow_live = true;
    app.config_editor.message = "Gateway address is required";
    const auto screen = draw(app, 100, 30);
    const term::Rect popup{17, 6, 66, 18};
    const auto rows = inside_rows(screen, popup);
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[3], "  Gateway   127.0.0.1:4002");
    EXPECT_EQ(rows[4], "  Client ID 7");
    EXPECT_EQ(rows[5], "");
    // The message takes the place of the key hint line at inside row 14 and is drawn white bold.
    EXPECT_EQ(rows[14], "  Gateway address is required");
    EXPECT_EQ(style_in_row(screen, 21, "  Gateway address is required"), white.bold());
    EXPECT_EQ(style_in_row(screen, 8, " IBKR "), chosen);
    // The broker row has no focus: its other value is dark; the focused row's is white.
    EXPECT_EQ(style_in_row(screen, 8, " dxTrade "), dark);
    EXPECT_EQ(style_in_row(screen, 15, " Yes "), chosen);
    // On the focused choice row the unchosen value is white, not dark.
    EXPECT_EQ(style_in_row(screen, 15, " No  "), white);
    EXPECT_FALSE(find_text(screen, "URL"));
    EXPECT_FALSE(find_text(screen, "▌"));

    app.config_editor.focus = ConfigEditor::broker_field;
    // Focusing the broker row and drawing again turns that row's unchosen value white.
    const auto focused = draw(app, 100, 30);
    EXPECT_EQ(style_in_row(focused, 8, " dxTrade "), white);
}

TEST(ConfigEditorRenderTest, NarrowAndLowTerminalsCutThePopup) {
    struct Case {
        std::string name;
        std::uint16_t width;
        std::uint16_t height;
        term::Rect popup;
    };
    // At width 66 the popup just fits at x 0 and y (20 - 18) / 2 = 1. Width 40 clips it to 40
    // columns. Height 6 clips it to 6 rows at y 0, centred across at (80 - 66) / 2 = 7.
    const Case cases[] = {
        {"exactly wide enough", 66, 20, {0, 1, 66, 18}},
        {"narrow", 40, 20, {0, 1, 40, 18}},
        {"low", 80, 6, {7, 0, 66, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App app = editor_app(BrokerType::Dxtrade);
        app.config_editor.focus = ConfigEditor::account_field;
        // Sixty letters overflow the 42-column account field.
        app.config_editor.account = std::string(60, 'A');
        const auto screen = draw(app, c.width, c.height);
        EXPECT_EQ(screen.get(c.popup.x, c.popup.y)->symbol, "┌") << printable(screen);
        EXPECT_EQ(screen.get(c.popup.right() - 1, c.popup.bottom() - 1)->symbol, "┘") << printable(screen);
        for (std::uint16_t y = c.popup.y + 1; y + 1 < c.popup.bottom(); ++y) {
            // Every inside row must still end in the right border, so overflowing text never
            // covers it.
            EXPECT_EQ(screen.get(c.popup.right() - 1, y)->symbol, "│") << y << "\n" << printable(screen);
        }
    }
    App narrow = editor_app(BrokerType::Dxtrade);
    const auto screen = draw(narrow, 40, 20);
    // With only 38 columns inside, the broker row's toggle hint is cut and ends in an ellipsis.
    EXPECT_EQ(inside_rows(screen, {0, 1, 40, 18})[1], "  Broker     dxTrade  |  IBKR    ←→/S…");
}

}  // namespace
}  // namespace pelbrook::tui::testing
