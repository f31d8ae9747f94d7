/*
 * Tests the top rows of the main screen, drawing each App through the shared draw helper and
 * reading rows back as text and styles. Row 0 is the header with broker, account and connection
 * state. Rows 1–4 are the boxed metrics, with values on rows 2 and 3. Row 5 is the quote line with
 * the active symbol, its quote and the configured hotkeys. Each case starts from blank_app and
 * changes only what it needs, so the defaults in blank_app set what the other fields show.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/render_test_support.hpp"

namespace pelbrook::tui::testing {
namespace {

using term::Color;
using term::Style;

// The broker label's style, expected in the very first cell of the header in every case.
constexpr Style kBrokerLabel = term::fg_on(Color::Black, Color::Cyan).bold();

TEST(RenderHeaderTest, ShowsBrokerAccountAndConnectionState) {
    struct Case {
        std::string name;
        std::function<void(App&)> setup;
        std::string row;
        std::string connection_label;
        Style connection_style;
    };
    // Each connection state has its own badge colours: white on red, black on yellow, black on
    // green.
    const Style disconnected = term::fg_on(Color::White, Color::Red).bold();
    const Style connecting = term::fg_on(Color::Black, Color::Yellow).bold();
    const Style connected = term::fg_on(Color::Black, Color::Green).bold();
    // Before connecting, the header names the configured broker type (dxTrade, IBKR). Once
    // connected, it shows the name passed to connect_app instead.
    const Case cases[] = {
        {"dxtrade before connecting", [](App&) {}, " dxTrade   press c to connect   DISCONNECTED",
         " DISCONNECTED ", disconnected},
        {"ibkr before connecting", [](App& app) { app.config.broker.broker_type = BrokerType::Ibkr; },
         " IBKR   press c to connect   DISCONNECTED", " DISCONNECTED ", disconnected},
        {"connecting", [](App& app) { app.connecting = true; }, " dxTrade    CONNECTING…",
         " CONNECTING… ", connecting},
        {"connected to dxtrade without a current account", [](App& app) { connect_app(app, "dxtrade"); },
         " dxtrade    CONNECTED", " CONNECTED ", connected},
        {"connected to ibkr shows the handle's name",
         [](App& app) {
             app.config.broker.broker_type = BrokerType::Ibkr;
             connect_app(app, "ibkr");
         },
         " ibkr    CONNECTED", " CONNECTED ", connected},
        {"paper account with a code",
         [](App& app) {
             connect_app(app);
             app.state.accounts = {account("1001", "DEMO-1", true)};
             app.state.current_account = app.state.accounts[0];
         },
         " dxtrade   DEMO-1  PAPER   CONNECTED", " CONNECTED ", connected},
        {"account without a code or paper flag is named by id and live",
         [](App& app) {
             connect_app(app);
             app.state.accounts = {account("1001", std::nullopt, std::nullopt)};
             app.state.current_account = app.state.accounts[0];
         },
         " dxtrade   1001  LIVE   CONNECTED", " CONNECTED ", connected},
        {"several accounts add the switch hint",
         [](App& app) {
             connect_app(app);
             app.state.accounts = {account("1001", "A", false), account("1002", "B", true)};
             app.state.current_account = app.state.accounts[0];
         },
         " dxtrade   A  LIVE  (2 accounts — a:switch)   CONNECTED", " CONNECTED ", connected},
        {"state kept after a failed stream start is shown while disconnected",
         [](App& app) {
             // No connect_app call is made here, so the account set on the state is shown next to
             // a DISCONNECTED badge.
             app.state.accounts = {account("1001", "A", true)};
             app.state.current_account = app.state.accounts[0];
         },
         " dxTrade   A  PAPER   DISCONNECTED", " DISCONNECTED ", disconnected},
    };
    // The whole header row is compared, so spacing between the parts is fixed by these strings.
    for (const auto& c : cases) {
        App app = blank_app();
        c.setup(app);
        const auto screen = draw(app, 100, 24);
        EXPECT_EQ(row_text(screen, 0), c.row) << c.name;
        EXPECT_EQ(screen.get(0, 0)->style, kBrokerLabel) << c.name;
        EXPECT_EQ(style_of(screen, c.connection_label), c.connection_style) << c.name;
    }
}

TEST(RenderHeaderTest, AccountTextIsWhite) {
    App app = blank_app();
    // With no connection, the hint text takes the account text's white style.
    EXPECT_EQ(style_of(draw(app, 80, 24), "  press c to connect"), term::fg(Color::White));
}

TEST(RenderHeaderTest, ALiveAccountStandsOut) {
    struct Case {
        std::optional<bool> paper;
        std::string badge;
        Style style;
    };
    // An absent paper flag is treated as live, just like false.
    const Case cases[] = {
        {true, "PAPER", term::fg(Color::White)},
        {false, "LIVE", term::fg(Color::Red).bold()},
        {std::nullopt, "LIVE", term::fg(Color::Red).bold()},
    };
    for (const auto& c : cases) {
        App app = blank_app();
        connect_app(app);
        app.state.accounts = {account("1001", "DU1", c.paper)};
        app.state.current_account = app.state.accounts[0];
        const auto screen = draw(app, 80, 24);
        EXPECT_EQ(style_of(screen, c.badge), c.style) << c.badge;
        // The account code with its two-space padding stays white whatever the badge is.
        EXPECT_EQ(style_of(screen, "  DU1  "), term::fg(Color::White)) << c.badge;
    }
}

TEST(RenderMetricsTest, ValuesAreColouredBySignAndAbsentOnesAreDashes) {
    struct Case {
        std::string name;
        std::optional<AccountMetrics> metrics;
        std::string line1;
        std::string line2;
        std::vector<std::pair<std::string, Color>> values;
    };
    // A zero buying power checks that 0 is printed as 0.00, not as a dash. The day margin is left
    // unset, so it shows "--".
    AccountMetrics mixed;
    mixed.equity = 10250.5;
    mixed.stockBuyingPower = 0.0;
    mixed.openPl = -12.3;
    mixed.dayClosedPl = 7.0;
    const Case cases[] = {
        {"no metrics yet",
         std::nullopt,
         "│  Equity --     BP --     Open P&L --",
         "│  Day RPL --     Margin --",
         {{"--", Color::DarkGray}}},
        {"mixed values",
         mixed,
         "│  Equity 10250.50     BP 0.00     Open P&L -12.30",
         "│  Day RPL 7.00     Margin --",
         // Amounts the account holds are plain; only profit and loss is green or red.
         {{"10250.50", Color::White},
          {"0.00", Color::White},
          {"-12.30", Color::Red},
          {"7.00", Color::Green}}},
    };
    for (const auto& c : cases) {
        App app = blank_app();
        app.state.metrics = c.metrics;
        const auto screen = draw(app, 80, 24);
        // Only each expected line's length is compared, so the right border and the padding may
        // follow freely.
        EXPECT_EQ(row_text(screen, 2).substr(0, c.line1.size()), c.line1) << c.name;
        EXPECT_EQ(row_text(screen, 3).substr(0, c.line2.size()), c.line2) << c.name;
        for (const auto& [text, color] : c.values) {
            // The values are bold in every case. Only the colour varies, and an absent value is a
            // dark grey "--".
            EXPECT_EQ(style_of(screen, text, 2), term::fg(color).bold()) << c.name << ": " << text;
        }
        EXPECT_EQ(style_of(screen, "  Equity ", 2), term::fg(Color::Gray)) << c.name;
        EXPECT_EQ(style_of(screen, "     Margin ", 2), term::fg(Color::Gray)) << c.name;
        // The metrics box spans rows 1 to 4 across the full 80 columns, with a grey border.
        EXPECT_EQ(screen.get(0, 1)->symbol, "┌") << c.name;
        EXPECT_EQ(screen.get(79, 4)->symbol, "┘") << c.name;
        EXPECT_EQ(screen.get(0, 1)->style, term::fg(Color::Gray)) << c.name;
    }
}

// Builds a hotkey binding with only key, action and an optional quantity. The two trailing fields
// are left empty.
HotkeyBinding binding(std::string key, std::string action, std::optional<double> quantity = std::nullopt) {
    return HotkeyBinding{std::move(key), std::move(action), quantity, std::nullopt, std::nullopt};
}

TEST(RenderQuoteLineTest, ShowsActiveSymbolQuoteAndHotkeys) {
    struct Case {
        std::string name;
        std::optional<std::string> active;
        std::optional<PriceQuote> quote;
        std::vector<HotkeyBinding> hotkeys;
        std::string line;
    };
    PriceQuote full;
    full.bid = 99.5;
    full.ask = 99.6;
    full.last = 99.55;
    PriceQuote last_only;
    last_only.last = 12.0;
    const auto defaults = default_hotkeys();
    // The hotkey cases show how keys and actions are written. A missing quantity shows as 1.
    // Ctrl+Shift+F is listed as Ctrl+F, while Shift+z and Alt+F5 stay as written. limit_buy,
    // limit_sell, close_position and close_half read buy, sell, close and close half.
    const Case cases[] = {
        {"no active symbol", std::nullopt, std::nullopt, defaults,
         "  navigate to a position or order — that symbol becomes active for hotkeys"},
        {"full quote and the default hotkeys", "AAPL", full, defaults,
         "  AAPL  Bid 99.50  Ask 99.60  Last 99.55  │  !:buy 1  @:buy 2  Alt+1:sell 1  Alt+2:sell 2  "
         "C:close half  X:close"},
        {"only the present quote fields", "AAPL", last_only, {}, "  AAPL  Last 12.00"},
        {"no quote yet", "MSFT", std::nullopt, {}, "  MSFT  no quote"},
        {"no quote, with hotkeys",
         "MSFT",
         std::nullopt,
         {binding("Ctrl+Shift+F", "limit_buy", 2.5)},
         "  MSFT  no quote  │  Ctrl+F:buy 2.5"},
        {"absent quantity, a lower-case letter with Shift and a function key",
         "MSFT",
         std::nullopt,
         {binding("q", "limit_sell"), binding("Shift+z", "close_position"), binding("Alt+F5", "close_half")},
         "  MSFT  no quote  │  q:sell 1  Shift+z:close  Alt+F5:close half"},
    };
    for (const auto& c : cases) {
        App app = blank_app();
        app.config.hotkeys = c.hotkeys;
        // value() throws if read_hotkeys rejects the bindings, which fails the test before
        // anything is drawn.
        app.hotkeys = read_hotkeys(c.hotkeys).value();
        app.active_symbol = c.active;
        // A quote is only given in cases that also name an active symbol, so dereferencing active
        // is valid here.
        if (c.quote) app.state.quotes[*c.active] = *c.quote;
        const auto screen = draw(app, 120, 24);
        // The whole of row 5 is compared. A symbol without a quote shows "no quote", and only the
        // quote fields present are listed.
        EXPECT_EQ(row_text(screen, 5), c.line) << c.name;
    }
}

TEST(RenderQuoteLineTest, StylesOfTheQuoteLine) {
    App app = blank_app();
    PriceQuote quote;
    quote.bid = 1.0;
    quote.ask = 2.0;
    quote.last = 3.0;
    app.active_symbol = "AAPL";
    app.state.quotes["AAPL"] = quote;
    app.hotkeys = read_hotkeys(default_hotkeys()).value();
    auto screen = draw(app, 120, 24);
    EXPECT_EQ(style_of(screen, "AAPL", 5), term::fg(Color::White).bold());
    EXPECT_EQ(style_of(screen, "Bid ", 5), term::fg(Color::DarkGray));
    // Bid is green and ask is red, both bold, while the last trade stays plain white.
    EXPECT_EQ(style_of(screen, "1.00", 5), term::fg(Color::Green).bold());
    EXPECT_EQ(style_of(screen, "2.00", 5), term::fg(Color::Red).bold());
    EXPECT_EQ(style_of(screen, "3.00", 5), term::fg(Color::White));
    EXPECT_EQ(style_of(screen, "│  ", 5), term::fg(Color::DarkGray));
    EXPECT_EQ(style_of(screen, "!:buy 1", 5), term::fg(Color::Cyan));

    // Clearing the active symbol switches the line back to the dimmed navigation hint.
    app.active_symbol.reset();
    screen = draw(app, 120, 24);
    EXPECT_EQ(style_of(screen, "  navigate to a position", 5), term::fg(Color::DarkGray));
}

}  // namespace
}  // namespace pelbrook::tui::testing
