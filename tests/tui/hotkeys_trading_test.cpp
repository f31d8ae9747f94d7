#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/recording_broker.hpp"
#include "tui/src/hotkeys.hpp"
#include "tui/src/keys.hpp"

namespace pelbrook::tui {
namespace {

using term::Key;
using term::KeyCode;
using term::KeyModifiers;
using testing::press;

TEST(HotkeyParseTest, ReadsModifiersAndKeyNames) {
    struct Case {
        std::string text;
        std::optional<ParsedHotkey> expected;
    };
    const Case cases[] = {
        {"Shift+!", ParsedHotkey{KeyModifiers::Shift, KeyCode::character('!')}},
        {"Alt+1", ParsedHotkey{KeyModifiers::Alt, KeyCode::character('1')}},
        {"Ctrl+Alt+x", ParsedHotkey{KeyModifiers::Ctrl | KeyModifiers::Alt, KeyCode::character('x')}},
        {"1", ParsedHotkey{KeyModifiers::None, KeyCode::character('1')}},
        {"Space", ParsedHotkey{KeyModifiers::None, KeyCode::character(' ')}},
        {"Shift+Tab", ParsedHotkey{KeyModifiers::Shift, Key::Tab}},
        {"Enter", ParsedHotkey{KeyModifiers::None, Key::Enter}},
        {"Ctrl+Backspace", ParsedHotkey{KeyModifiers::Ctrl, Key::Backspace}},
        {"Alt+Left", ParsedHotkey{KeyModifiers::Alt, Key::Left}},
        {"Esc", ParsedHotkey{KeyModifiers::None, Key::Esc}},
        // Unknown and wrongly cased modifier names are ignored; the key still counts.
        {"Meta+x", ParsedHotkey{KeyModifiers::None, KeyCode::character('x')}},
        {"shift+X", ParsedHotkey{KeyModifiers::None, KeyCode::character('X')}},
        {"F5", std::nullopt},
        {"PageUp", std::nullopt},
        {"Shift+", std::nullopt},
        {"", std::nullopt},
        {"enter", std::nullopt},
        {"é", std::nullopt},  // two bytes: not a one-character key
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hotkey(c.text), c.expected) << c.text;
}

TEST(HotkeyMatchTest, ShiftMayBeMissingFromTheEventButNotExtra) {
    struct Case {
        std::string binding;
        term::KeyEvent event;
        bool matches;
    };
    const Case cases[] = {
        {"Shift+X", press('X', KeyModifiers::Shift), true},
        {"Shift+X", press('X'), true},
        {"Shift+X", press('x'), false},
        {"C", press('C'), true},
        {"C", press('C', KeyModifiers::Shift), false},
        {"Alt+1", press('1', KeyModifiers::Alt), true},
        {"Alt+1", press('1'), false},
        {"1", press('1', KeyModifiers::Alt), false},
        {"Shift+!", press('!'), true},
        {"Ctrl+Alt+x", press('x', KeyModifiers::Ctrl | KeyModifiers::Alt), true},
        {"Ctrl+Alt+x", press('x', KeyModifiers::Ctrl | KeyModifiers::Alt | KeyModifiers::Shift), false},
        {"Space", press(' '), true},
        {"Shift+Up", press(Key::Up), true},
    };
    for (const auto& c : cases) {
        const auto hotkey = parse_hotkey(c.binding);
        ASSERT_TRUE(hotkey) << c.binding;
        EXPECT_EQ(hotkey_matches(*hotkey, c.event), c.matches)
            << c.binding << " vs " << term::describe(c.event);
    }
}

TEST(HotkeyMatchTest, FirstUsableMatchingBindingWins) {
    const std::vector<HotkeyBinding> bindings = {
        {"F5", "limit_buy", 5.0, std::nullopt},
        {"Shift+Z", "limit_buy", 1.0, std::nullopt},
        {"Z", "limit_sell", 2.0, std::nullopt},
    };
    EXPECT_EQ(find_hotkey(bindings, press('Z')), &bindings[1]);
    EXPECT_EQ(find_hotkey(bindings, press(Key::F)), nullptr);
    EXPECT_EQ(find_hotkey(bindings, press('z')), nullptr);
}

TEST(HotkeyMatchTest, QuantityShownAsAnInteger) {
    const std::pair<double, std::int64_t> cases[] = {
        {3.5, 3},
        {-3.5, -3},
        {0.99, 0},
        {1e30, std::numeric_limits<std::int64_t>::max()},
        {-1e30, std::numeric_limits<std::int64_t>::min()},
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(quantity_as_integer(value), expected) << value;
}

Position position(std::string symbol, std::optional<double> quantity, std::optional<std::string> uid = "U1") {
    Position p;
    p.symbol = std::move(symbol);
    p.quantity = quantity;
    p.uid = std::move(uid);
    return p;
}

PriceQuote quote(std::optional<double> bid, std::optional<double> ask, std::optional<double> last) {
    PriceQuote q;
    q.symbol = "AAPL";
    q.bid = bid;
    q.ask = ask;
    q.last = last;
    return q;
}

struct Trading {
    std::shared_ptr<testing::RecordingBroker> broker = std::make_shared<testing::RecordingBroker>();
    App app;
    explicit Trading(std::vector<HotkeyBinding> hotkeys) {
        app.config = testing::test_config();
        app.config.hotkeys = std::move(hotkeys);
        app.handle = broker;
        app.active_symbol = "AAPL";
    }
};

TEST(HotkeyTradeTest, EachActionSendsWhatItShould) {
    struct Case {
        std::string name;
        HotkeyBinding binding;
        std::optional<PriceQuote> quote;
        std::vector<Position> positions;
        std::vector<std::string> calls;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"buy at ask plus offset",
         {"B", "limit_buy", 2.0, 0.05},
         quote(99.98, 100.0, 99.99),
         {},
         {"place_order(AAPL, BUY, LIMIT, 2, 100.05, DAY, -, -)"},
         "Buy AAPL ×2 @ 100.05 → order accepted"},
        {"sell at bid plus the same offset",
         {"S", "limit_sell", 1.0, 0.05},
         quote(99.98, 100.0, 99.99),
         {},
         {"place_order(AAPL, SELL, LIMIT, 1, 100.03, DAY, -, -)"},
         "Sell AAPL ×1 @ 100.03 → order accepted"},
        {"buy without quantity buys one at last without ask",
         {"B", "limit_buy", std::nullopt, std::nullopt},
         quote(99.0, std::nullopt, 99.5),
         {},
         {"place_order(AAPL, BUY, LIMIT, 1, 99.5, DAY, -, -)"},
         "Buy AAPL ×1 @ 99.50 → order accepted"},
        {"fractional quantity is sent whole and shown truncated",
         {"B", "limit_buy", 2.5, std::nullopt},
         quote(1.0, 2.0, std::nullopt),
         {},
         {"place_order(AAPL, BUY, LIMIT, 2.5, 2, DAY, -, -)"},
         "Buy AAPL ×2 @ 2.00 → order accepted"},
        {"sell without any sell-side price",
         {"S", "limit_sell", 1.0, std::nullopt},
         quote(std::nullopt, 2.0, std::nullopt),
         {},
         {},
         "No quote for AAPL — press r"},
        {"buy without quote",
         {"B", "limit_buy", 1.0, std::nullopt},
         std::nullopt,
         {},
         {},
         "No quote for AAPL — press r"},
        {"close half of a long position sells at bid, offset unused",
         {"H", "close_half", 9.0, 0.5},
         quote(99.0, 101.0, 100.0),
         {position("MSFT", 8), position("AAPL", 5)},
         {"place_order(AAPL, SELL, LIMIT, 2.5, 99, DAY, -, -)"},
         "Close ½ AAPL ×2 @ 99.00 → order accepted"},
        {"close half of a short position buys at ask",
         {"H", "close_half", std::nullopt, std::nullopt},
         quote(99.0, 101.0, 100.0),
         {position("AAPL", -7)},
         {"place_order(AAPL, BUY, LIMIT, 3.5, 101, DAY, -, -)"},
         "Close ½ AAPL ×3 @ 101.00 → order accepted"},
        {"close half of one sends the whole position",
         {"H", "close_half", std::nullopt, std::nullopt},
         quote(99.0, 101.0, 100.0),
         {position("AAPL", 1)},
         {"place_order(AAPL, SELL, LIMIT, 1, 99, DAY, -, -)"},
         "Close ½ AAPL ×1 @ 99.00 → order accepted"},
        {"close half of an unknown quantity sells one",
         {"H", "close_half", std::nullopt, std::nullopt},
         quote(99.0, 101.0, 100.0),
         {position("AAPL", std::nullopt)},
         {"place_order(AAPL, SELL, LIMIT, 1, 99, DAY, -, -)"},
         "Close ½ AAPL ×1 @ 99.00 → order accepted"},
        {"close half without quote",
         {"H", "close_half", std::nullopt, std::nullopt},
         std::nullopt,
         {position("AAPL", 4)},
         {},
         "No quote for AAPL — press r"},
        {"close half without position",
         {"H", "close_half", std::nullopt, std::nullopt},
         quote(1.0, 2.0, 1.5),
         {position("MSFT", 4)},
         {},
         "No open position in AAPL"},
        {"close position",
         {"X", "close_position", std::nullopt, std::nullopt},
         std::nullopt,
         {position("AAPL", 4, "U9")},
         {"close_position(U9, AAPL)"},
         "Closing AAPL"},
        {"close position without uid",
         {"X", "close_position", std::nullopt, std::nullopt},
         std::nullopt,
         {position("AAPL", 4, std::nullopt)},
         {"close_position(, AAPL)"},
         "Closing AAPL"},
        {"close position without position",
         {"X", "close_position", std::nullopt, std::nullopt},
         std::nullopt,
         {},
         {},
         "No open position in AAPL"},
        {"unknown action",
         {"U", "market_buy", 1.0, std::nullopt},
         quote(1.0, 2.0, 1.5),
         {},
         {},
         "Unknown hotkey action: market_buy"},
    };
    for (const auto& c : cases) {
        Trading trading({c.binding});
        if (c.quote) trading.app.state.quotes["AAPL"] = *c.quote;
        trading.app.state.positions = c.positions;
        const auto key = parse_hotkey(c.binding.key);
        ASSERT_TRUE(key) << c.name;
        EXPECT_FALSE(normal_key(trading.app, term::KeyEvent{key->code, key->modifiers}));
        EXPECT_EQ(trading.broker->calls(), c.calls) << c.name;
        EXPECT_EQ(trading.app.status, c.status) << c.name;
    }
}

TEST(HotkeyTradeTest, BrokerFailuresBecomeStatusLines) {
    struct Case {
        std::string action;
        std::string status;
    };
    const Case cases[] = {
        {"limit_buy", "Buy error: HTTP error: HTTP 400: rejected"},
        {"limit_sell", "Sell error: HTTP error: HTTP 400: rejected"},
        {"close_half", "Close ½ error: HTTP error: HTTP 400: rejected"},
        {"close_position", "Close error: HTTP error: HTTP 400: rejected"},
    };
    for (const auto& c : cases) {
        Trading trading({{"Z", c.action, 1.0, std::nullopt}});
        trading.app.state.quotes["AAPL"] = quote(1.0, 2.0, 1.5);
        trading.app.state.positions = {position("AAPL", 4)};
        trading.broker->place_answer = fail(Error::http("HTTP 400: rejected"));
        trading.broker->close_answer = fail(Error::http("HTTP 400: rejected"));
        normal_key(trading.app, press('Z'));
        EXPECT_EQ(trading.app.status, c.status) << c.action;
        EXPECT_EQ(trading.broker->calls().size(), 1u) << c.action;
    }
}

TEST(HotkeyTradeTest, HotkeysNeedAConnectionAnActiveSymbolAndAnUnclaimedKey) {
    const std::vector<HotkeyBinding> bindings = {{"Z", "limit_buy", 1.0, std::nullopt},
                                                 {"b", "limit_buy", 1.0, std::nullopt},
                                                 {"Ctrl+x", "limit_buy", 1.0, std::nullopt},
                                                 {"Tab", "limit_buy", 1.0, std::nullopt}};
    {
        Trading trading(bindings);
        trading.app.active_symbol.reset();
        normal_key(trading.app, press('Z'));
        EXPECT_EQ(trading.app.status, "No active symbol — navigate to a position or order first");
    }
    {
        Trading trading(bindings);
        trading.app.handle.reset();
        trading.app.state.quotes["AAPL"] = quote(1.0, 2.0, 1.5);
        normal_key(trading.app, press('Z'));
        EXPECT_EQ(trading.app.status, "");
        EXPECT_TRUE(trading.broker->calls().empty());
    }
    {
        // Keys the main screen claims act as themselves whatever a binding says.
        Trading trading(bindings);
        trading.app.state.quotes["AAPL"] = quote(1.0, 2.0, 1.5);
        normal_key(trading.app, press('b'));
        EXPECT_EQ(trading.app.mode, Mode::OrderEntry);
        trading.app.mode = Mode::Normal;
        normal_key(trading.app, press('x', KeyModifiers::Ctrl));
        normal_key(trading.app, press(Key::Tab));
        EXPECT_TRUE(trading.app.orders_focused);
        for (const auto& call : trading.broker->calls())
            EXPECT_FALSE(call.starts_with("place_order")) << call;
    }
}

TEST(LimitPriceTest, QuoteSideOrLastPlusOffset) {
    struct Case {
        std::string name;
        std::optional<PriceQuote> quote;
        bool buy;
        std::optional<double> offset;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"buy takes the ask", quote(1.0, 2.0, 1.5), true, std::nullopt, 2.0},
        {"sell takes the bid", quote(1.0, 2.0, 1.5), false, std::nullopt, 1.0},
        {"buy falls back to last", quote(1.0, std::nullopt, 1.5), true, std::nullopt, 1.5},
        {"sell falls back to last", quote(std::nullopt, 2.0, 1.5), false, std::nullopt, 1.5},
        {"negative offset keeps its sign", quote(1.0, 2.0, 1.5), false, -0.25, 0.75},
        {"nothing on that side", quote(std::nullopt, 2.0, std::nullopt), false, 0.1, std::nullopt},
        {"no quote", std::nullopt, true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        App app;
        if (c.quote) app.state.quotes["AAPL"] = *c.quote;
        EXPECT_EQ(get_limit_price(app, "AAPL", c.buy, c.offset), c.expected) << c.name;
        EXPECT_EQ(get_limit_price(app, "MSFT", c.buy, c.offset), std::nullopt) << c.name;
    }
}

}  // namespace
}  // namespace pelbrook::tui
