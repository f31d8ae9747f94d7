// The order entry popup drawn into a buffer.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/tui/render_test_support.hpp"

namespace pelbrook::tui::testing {
namespace {
namespace order_entry_render {

using term::Color;
using term::Style;

// Styles shared by the tests: gray for labels and unchosen choices, white for values, and the
// cursor style, which the focused text field and its cursor glyph share.
const Style gray = term::fg(Color::Gray);
const Style white = term::fg(Color::White);
const Style cursor = term::fg_on(Color::Black, Color::White).bold();

// A connected app in order-entry mode, so draw() puts the popup over the normal screen; each test
// sets the dialog's fields on top of this.
App dialog_app() {
    App app = blank_app();
    connect_app(app);
    app.mode = Mode::OrderEntry;
    return app;
}

// The inside of the popup, row `line` (1-based as the dialog counts its lines).
std::string inside(const term::Buffer& screen, term::Rect popup, std::uint16_t line) {
    // The row lies one cell inside each side border, so for the 86-wide popup at x = 7 it reads
    // columns 8 to 91; `line` 1 is the first row under the top border.
    const term::Rect inner{static_cast<std::uint16_t>(popup.x + 1),
                           static_cast<std::uint16_t>(popup.y + line),
                           static_cast<std::uint16_t>(popup.width - 2), 1};
    std::string text;
    // Each cell adds its whole symbol string, so multi-byte glyphs such as the cursor stay intact;
    // trailing blanks are then dropped, so expectations need not spell out the padding up to the
    // border.
    for (std::uint16_t x = inner.x; x < inner.right(); ++x) text += screen.get(x, inner.y)->symbol;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

TEST(OrderEntryRenderTest, DrawsQuoteFieldsChoicesAndHelp) {
    App app = dialog_app();
    app.order_entry.symbol = "AAPL";
    app.order_entry.quantity = "10";
    app.order_entry.price = "99.60";
    app.order_entry.focus = OrderEntry::quantity_field;
    PriceQuote quote;
    quote.bid = 99.5;
    quote.ask = 99.6;
    quote.last = 99.554;
    app.state.quotes["AAPL"] = quote;
    const auto screen = draw(app, 100, 30);

    // min(100 - 4, 86) wide, 8 high, centred.
    const term::Rect popup{7, 11, 86, 8};
    // Centring puts the popup at x = (100 − 86) / 2 = 7 and y = (30 − 8) / 2 = 11, so its corners
    // are at (7, 11) and (7 + 86 − 1, 11 + 8 − 1) = (92, 18).
    EXPECT_EQ(screen.get(7, 11)->symbol, "┌");
    EXPECT_EQ(screen.get(92, 18)->symbol, "┘");
    // The title follows the corner directly at column 8, and the style check shows it shares the
    // border's cyan.
    EXPECT_EQ(text_from(screen, 8, 11).substr(0, 13), " Order Entry ");
    EXPECT_EQ(style_of(screen, "┌ Order Entry "), term::fg(Color::Cyan));

    // The quote prints bid and ask to two places and rounds the last price 99.554 to 99.55; the
    // eight rows minus two borders leave six inner rows: quote, blank, fields, choices, help,
    // blank.
    EXPECT_EQ(inside(screen, popup, 1), "  AAPL  Bid 99.50  Ask 99.60  Last 99.55");
    EXPECT_EQ(inside(screen, popup, 2), "");
    // With focus on quantity the cursor follows "10" directly, while the unfocused symbol and
    // price keep their padding.
    EXPECT_EQ(inside(screen, popup, 3), "  Symbol AAPL           Qty 10▌   Price 99.60");
    EXPECT_EQ(inside(screen, popup, 4),
              "  Side  BUY | SELL     Type  LIMIT | MARKET     TIF  DAY | GTC      SEND");
    // The help row is shown here because no message is set; the message test sees it replaced.
    EXPECT_EQ(inside(screen, popup, 5), "  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back");
    EXPECT_EQ(inside(screen, popup, 6), "");

    // Rows follow from the popup's top at 11: quote 12, fields 14, choices 15, help 16.
    const std::uint16_t quote_row = 12;
    EXPECT_EQ(style_in_row(screen, quote_row, "AAPL"), term::fg(Color::Cyan).bold());
    EXPECT_EQ(style_in_row(screen, quote_row, "Bid "), gray);
    // Bid is drawn green and ask red, both bold; the last price stays plain white.
    EXPECT_EQ(style_in_row(screen, quote_row, "99.50"), term::fg(Color::Green).bold());
    EXPECT_EQ(style_in_row(screen, quote_row, "99.60"), term::fg(Color::Red).bold());
    EXPECT_EQ(style_in_row(screen, quote_row, "99.55"), white);

    const std::uint16_t fields_row = 14;
    EXPECT_EQ(style_in_row(screen, fields_row, "  Symbol "), gray);
    // The unfocused symbol is padded to 12, the price to 10.
    EXPECT_EQ(style_in_row(screen, fields_row, "AAPL        "), white);
    EXPECT_EQ(style_in_row(screen, fields_row, "10▌"), cursor);
    EXPECT_EQ(style_in_row(screen, fields_row, "99.60     "), white);

    const std::uint16_t choices_row = 15;
    // Each chosen value is inverted in its pair's colour (green BUY, yellow order type, blue time
    // in force) and SEND in cyan; focus is on quantity, so the unchosen values stay gray.
    EXPECT_EQ(style_in_row(screen, choices_row, " BUY "), term::fg_on(Color::Black, Color::Green).bold());
    EXPECT_EQ(style_in_row(screen, choices_row, " SELL "), gray);
    EXPECT_EQ(style_in_row(screen, choices_row, "|"), gray);
    EXPECT_EQ(style_in_row(screen, choices_row, " LIMIT "), term::fg_on(Color::Black, Color::Yellow).bold());
    EXPECT_EQ(style_in_row(screen, choices_row, " DAY "), term::fg_on(Color::Black, Color::Blue).bold());
    EXPECT_EQ(style_in_row(screen, choices_row, " SEND "), term::fg_on(Color::Black, Color::Cyan).bold());
    EXPECT_EQ(style_in_row(screen, 16, "  Tab:next field"), gray);
}

TEST(OrderEntryRenderTest, TheChosenValueAndTheFocusedPairAreMarked) {
    // `chosen`/`other` are the two values of one pair, with the style each must get for the given
    // focus and selections.
    struct Case {
        std::string name;
        int focus;
        OrderSide side;
        OrderKind type;
        TimeInForce tif;
        std::string chosen;
        Style chosen_style;
        std::string other;
        Style other_style;
    };
    // The last case puts focus on side while GTC is chosen, so the time-in-force pair is unfocused
    // and its unchosen DAY stays gray rather than white.
    const Case cases[] = {
        {"sell chosen, side focused", 3, OrderSide::Sell, OrderKind::Limit, TimeInForce::Day, " SELL ",
         term::fg_on(Color::Black, Color::Red).bold(), " BUY ", white},
        {"market chosen, type focused", 4, OrderSide::Buy, OrderKind::Market, TimeInForce::Day, " MARKET ",
         term::fg_on(Color::Black, Color::Yellow).bold(), " LIMIT ", white},
        {"gtc chosen, tif focused", 5, OrderSide::Buy, OrderKind::Limit, TimeInForce::Gtc, " GTC ",
         term::fg_on(Color::Black, Color::Blue).bold(), " DAY ", white},
        {"gtc chosen, side focused", 3, OrderSide::Buy, OrderKind::Limit, TimeInForce::Gtc, " GTC ",
         term::fg_on(Color::Black, Color::Blue).bold(), " DAY ", gray},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App app = dialog_app();
        app.order_entry.focus = c.focus;
        app.order_entry.side = c.side;
        app.order_entry.order_type = c.type;
        app.order_entry.tif = c.tif;
        const auto screen = draw(app, 100, 30);
        // On failure the whole buffer is printed, which shows where the drawing went wrong.
        EXPECT_EQ(style_in_row(screen, 15, c.chosen), c.chosen_style) << printable(screen);
        EXPECT_EQ(style_in_row(screen, 15, c.other), c.other_style);
        // No text field has the cursor.
        EXPECT_FALSE(find_text(screen, "▌"));
    }
}

TEST(OrderEntryRenderTest, EmptySymbolMissingQuoteAndMessage) {
    App app = dialog_app();
    // The message is set while the symbol is empty, so one draw checks the hint, the empty focused
    // field and the message row together.
    app.order_entry.message = "Enter valid quantity";
    const term::Rect popup{7, 11, 86, 8};
    auto screen = draw(app, 100, 30);
    // With no symbol the quote row becomes a gray hint instead of prices.
    EXPECT_EQ(inside(screen, popup, 1), "  type a symbol, then Tab to Qty");
    EXPECT_EQ(style_in_row(screen, 12, "  type a symbol"), gray);
    // The focused empty symbol is only the cursor; the others keep their padding.
    EXPECT_EQ(inside(screen, popup, 3), "  Symbol ▌   Qty            Price");
    // A message takes the help row's place and is drawn bold white.
    EXPECT_EQ(inside(screen, popup, 5), "  Enter valid quantity");
    EXPECT_EQ(style_in_row(screen, 16, "  Enter valid quantity"), white.bold());

    // The symbol keeps its trailing blanks; the quote is later stored under the same padded key
    // and is found, so the lookup uses the symbol as typed.
    app.order_entry.symbol = "TSLA  ";
    app.order_entry.message.clear();
    screen = draw(app, 100, 30);
    EXPECT_EQ(inside(screen, popup, 1), "  TSLA      no quote yet");
    EXPECT_EQ(style_in_row(screen, 12, "no quote yet"), gray);
    // The focused field drops its trailing blanks before the cursor.
    EXPECT_EQ(style_in_row(screen, 14, "TSLA▌"), cursor);

    // A quote with only a last price shows only that.
    PriceQuote last_only;
    // Only the last price is set; 7 prints as 7.00, and the absent bid and ask are left out.
    last_only.last = 7;
    app.state.quotes["TSLA  "] = last_only;
    screen = draw(app, 100, 30);
    EXPECT_EQ(inside(screen, popup, 1), "  TSLA    Last 7.00");
}

TEST(OrderEntryRenderTest, NarrowTerminalsCutThePopupAndNeverOverflow) {
    struct Case {
        std::string name;
        std::uint16_t width;
        std::uint16_t height;
        term::Rect popup;
    };
    // Width is min(screen − 4, 86) and x = (screen − width) / 2 = 2 in each case (90→86, 40→36,
    // 80→76, 4→0); the 5-row screen gets a 5-row popup at y 0.
    const Case cases[] = {
        {"just wide enough", 90, 24, {2, 8, 86, 8}},
        {"narrow", 40, 24, {2, 8, 36, 8}},
        {"low", 80, 5, {2, 0, 76, 5}},
        {"four columns leave nothing", 4, 24, {2, 8, 0, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App app = dialog_app();
        app.order_entry.symbol = "AAPL";
        const auto screen = draw(app, c.width, c.height);
        // A zero-width popup draws nothing, so the buffer must equal the one drawn in normal mode.
        if (c.popup.width == 0) {
            App normal = dialog_app();
            normal.mode = Mode::Normal;
            EXPECT_EQ(screen, draw(normal, c.width, c.height));
            continue;
        }
        // Both corners are checked, so the box is complete even where its contents are cut.
        EXPECT_EQ(screen.get(c.popup.x, c.popup.y)->symbol, "┌") << printable(screen);
        EXPECT_EQ(screen.get(c.popup.right() - 1, c.popup.bottom() - 1)->symbol, "┘") << printable(screen);
        // Lines are cut at the box, whose right border stays whole.
        for (std::uint16_t y = c.popup.y + 1; y + 1 < c.popup.bottom(); ++y) {
            // Each inner row must end in the right border, proving that long text stops one cell
            // short of it.
            EXPECT_EQ(screen.get(c.popup.right() - 1, y)->symbol, "│") << y << "\n" << printable(screen);
        }
    }
    App narrow = dialog_app();
    narrow.order_entry.symbol = "AAPL";
    const auto screen = draw(narrow, 40, 24);
    // The interior is 36 − 2 = 34 cells; the choices row reaches 34 at "LIMI", and its last cell
    // becomes an ellipsis.
    EXPECT_EQ(inside(screen, {2, 8, 36, 8}, 4), "  Side  BUY | SELL     Type  LIMI…");
}

}  // namespace order_entry_render
}  // namespace
}  // namespace pelbrook::tui::testing
