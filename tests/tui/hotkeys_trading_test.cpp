/*
 * Tests the trading hotkeys from binding text to broker call. parse_hotkey reads text such as
 * "Ctrl+Alt+x" into modifiers and a key code, hotkey_name shows it back, and hotkey_matches
 * compares it with a key event. read_hotkeys and find_hotkey turn a list of bindings into a table
 * searched in order. The Trading fixture builds a connected App whose worker calls a
 * RecordingBroker. A test puts quotes, positions, orders and instruments into app state, presses
 * the bound key through normal_key, and lets testing::settle apply the worker's results. It then
 * compares the broker's recorded calls and the status line.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/recording_broker.hpp"
#include "tests/tui/render_test_support.hpp"
#include "tui/src/input/keys.hpp"
#include "tui/src/start/initial_app.hpp"
#include "tui/src/trading/commands.hpp"
#include "tui/src/trading/hotkeys.hpp"
#include "tui/src/trading/pricing.hpp"

namespace pelbrook::tui {
namespace {
namespace hotkeys_trading {

using term::Key;
using term::KeyCode;
using term::KeyModifiers;
using testing::press;
using testing::quote;

// Modifier and key names are case-sensitive. A key is a single character, F1 to F12, or one of the
// short names shown, so F13, F0, PageUp, Del, lowercase enter, a trailing plus, empty text and two
// characters all fail.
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
        {"F5", ParsedHotkey{KeyModifiers::None, KeyCode::function(5)}},
        {"Shift+F12", ParsedHotkey{KeyModifiers::Shift, KeyCode::function(12)}},
        {"Ctrl+PgDn", ParsedHotkey{KeyModifiers::Ctrl, Key::PageDown}},
        {"PgUp", ParsedHotkey{KeyModifiers::None, Key::PageUp}},
        {"Home", ParsedHotkey{KeyModifiers::None, Key::Home}},
        {"End", ParsedHotkey{KeyModifiers::None, Key::End}},
        {"Alt+Insert", ParsedHotkey{KeyModifiers::Alt, Key::Insert}},
        {"Delete", ParsedHotkey{KeyModifiers::None, Key::Delete}},
        {"é", ParsedHotkey{KeyModifiers::None, KeyCode::character(U'é')}},
        {"F13", std::nullopt},
        {"F0", std::nullopt},
        {"PageUp", std::nullopt},
        {"Del", std::nullopt},
        {"Shift+", std::nullopt},
        {"", std::nullopt},
        {"enter", std::nullopt},
        {"ab", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hotkey(c.text), c.expected) << c.text;
}

// The screen names a binding as a trader reads the key: the character Shift makes, not "Shift+".
TEST(HotkeyNameTest, ShiftShowsOnlyWhereTheCharacterDoesNotCarryIt) {
    // Shift is dropped for '!' and 'C' but kept for lowercase x, for Space and for named keys.
    const std::pair<std::string, std::string> cases[] = {
        {"Shift+!", "!"},
        {"Shift+C", "C"},
        {"Alt+1", "Alt+1"},
        {"Ctrl+Alt+x", "Ctrl+Alt+x"},
        {"Shift+x", "Shift+x"},
        {"Shift+Tab", "Shift+Tab"},
        {"Ctrl+PgDn", "Ctrl+PgDn"},
        {"F5", "F5"},
        {"Shift+Space", "Shift+Space"},
    };
    for (const auto& [binding, name] : cases) {
        const auto hotkey = parse_hotkey(binding);
        ASSERT_TRUE(hotkey) << binding;
        EXPECT_EQ(hotkey_name(*hotkey), name) << binding;
    }
}

TEST(HotkeyMatchTest, ShiftMayBeMissingFromTheEventButNotExtra) {
    struct Case {
        std::string binding;
        term::KeyEvent event;
        bool matches;
    };
    // A Shift that the binding names may be absent from the event, as with X and Up, but a Shift
    // that the event adds fails a binding without it. Alt and Ctrl must match exactly, and
    // characters compare case-sensitively.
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

TEST(HotkeyTableTest, FirstMatchingBindingWins) {
    const auto hotkeys = read_hotkeys({
        {"Shift+Z", "limit_buy", 1.0, std::nullopt, std::nullopt},
        {"Z", "limit_sell", 2.0, std::nullopt, std::nullopt},
    });
    ASSERT_TRUE(hotkeys);
    // Plain 'Z' matches both bindings, since Shift may be missing, so the earlier Shift+Z entry is
    // returned; lowercase 'z' matches neither.
    EXPECT_EQ(find_hotkey(*hotkeys, press('Z')), &(*hotkeys)[0]);
    EXPECT_EQ(find_hotkey(*hotkeys, press('z')), nullptr);
}

TEST(HotkeyTableTest, AnUnusableBindingFailsTheWholeTableNamingIt) {
    // The faulty binding sits second after a good one, so the message numbers bindings from 1 and
    // quotes the key text.
    const std::pair<HotkeyBinding, std::string> cases[] = {
        {{"F13", "limit_buy", 1.0, std::nullopt, std::nullopt}, "hotkey 2 (\"F13\"): unknown key name"},
        {{"Q", "buy_now", 1.0, std::nullopt, std::nullopt}, "hotkey 2 (\"Q\"): unknown action `buy_now`"},
    };
    for (const auto& [binding, message] : cases) {
        const auto hotkeys = read_hotkeys({{"B", "limit_buy", 1.0, std::nullopt, std::nullopt}, binding});
        ASSERT_FALSE(hotkeys) << message;
        EXPECT_EQ(hotkeys.error(), message);
    }
}

TEST(HotkeyMatchTest, QuantityShownAsAnInteger) {
    // Conversion truncates toward zero, clamps to the int64 range and maps NaN to 0. For example,
    // 3.5 gives 3, -3.5 gives -3, and both 1e30 and infinity give the maximum.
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

// Builds a position with uid U1 unless another is given; close_position sends this uid and
// selected_position names it.
Position position(std::string symbol, std::optional<double> quantity, std::optional<std::string> uid = "U1") {
    Position p;
    p.symbol = std::move(symbol);
    p.quantity = quantity;
    p.uid = std::move(uid);
    return p;
}

// Builds an instrument with a price grid, a decimal precision and a quantity step, any of which
// may be absent.
Instrument instrument(std::string symbol, std::optional<double> increment, std::optional<std::int32_t> precision,
                      std::optional<double> quantity_step = std::nullopt) {
    Instrument i;
    i.symbol = std::move(symbol);
    i.priceIncrement = increment;
    i.precision = precision;
    i.quantityIncrement = quantity_step;
    return i;
}

// A connected App whose broker requests run on a real worker against the recording broker.
struct Trading {
    std::shared_ptr<testing::RecordingBroker> broker = std::make_shared<testing::RecordingBroker>();
    App app;
    explicit Trading(std::vector<HotkeyBinding> bindings, std::string symbol = "AAPL") {
        Config config = testing::test_config();
        config.hotkeys = std::move(bindings);
        // The hotkeys come from config, so each Trading gets its own table. handle and worker both
        // reach the same recording broker, so requests the worker runs land in its record.
        app = initial_app(config, ConfigEditor{}, AppState::new_state(), 100, {});
        app.handle = broker;
        app.worker = std::make_unique<BrokerWorker>(broker);
        app.active_symbol = std::move(symbol);
    }
    // Parses the key the same way as the binding, so the event carries exactly the bound code and
    // modifiers. A hotkey press must make normal_key return false, and settle then applies the
    // worker's answers before the caller checks status.
    void press_key(const std::string& key_text) {
        const auto key = parse_hotkey(key_text);
        ASSERT_TRUE(key) << key_text;
        EXPECT_FALSE(normal_key(app, term::KeyEvent{key->code, key->modifiers}));
        testing::settle(app);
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
    // Quotes are built as quote(symbol, bid, ask, last), and bindings as key, action, quantity,
    // price offset and offset in ticks. Buys price at ask, or at last when there is no ask; sells
    // price at bid. So 100.0 + 0.05 must print as 100.05 despite binary rounding, and 99.60 - 0.01
    // as 99.59. A 0.5 quantity with no instrument step is refused before any call.
    const std::vector<Case> cases = {
        {"buy at ask plus offset, free of binary noise",
         {"B", "limit_buy", 2.0, 0.05, std::nullopt},
         quote("AAPL", 99.98, 100.0, 99.99),
         {},
         {"place_order(AAPL, BUY, LIMIT, 2, 100.05, DAY, -, -)"},
         "Order O-1 submitted"},
        {"sell at bid with a negative offset",
         {"S", "limit_sell", 1.0, -0.01, std::nullopt},
         quote("AAPL", 99.60, 99.62, 99.61),
         {},
         {"place_order(AAPL, SELL, LIMIT, 1, 99.59, DAY, -, -)"},
         "Order O-1 submitted"},
        {"buy without quantity buys one at last without ask",
         {"B", "limit_buy", std::nullopt, std::nullopt, std::nullopt},
         quote("AAPL", 99.0, std::nullopt, 99.5),
         {},
         {"place_order(AAPL, BUY, LIMIT, 1, 99.5, DAY, -, -)"},
         "Order O-1 submitted"},
        {"a fraction of a share is not tradable without a finer step",
         {"B", "limit_buy", 0.5, std::nullopt, std::nullopt},
         quote("AAPL", 1.0, 1.01, std::nullopt),
         {},
         {},
         "Hotkey B: quantity 0.5 is not a tradable amount of AAPL"},
        {"sell without any sell-side price",
         {"S", "limit_sell", 1.0, std::nullopt, std::nullopt},
         quote("AAPL", std::nullopt, 2.0, std::nullopt),
         {},
         {},
         "No quote for AAPL — press r"},
        {"buy without quote",
         {"B", "limit_buy", 1.0, std::nullopt, std::nullopt},
         std::nullopt,
         {},
         {},
         "No quote for AAPL — press r"},
        {"close half of a long position sells at bid, whole shares",
         {"H", "close_half", 9.0, 0.5, std::nullopt},
         quote("AAPL", 99.0, 99.1, 99.05),
         {position("MSFT", 8), position("AAPL", 5)},
         {"place_order(AAPL, SELL, LIMIT, 2, 99, DAY, -, -)"},
         "Order O-1 submitted"},
        {"close half of a short position buys at ask, rounded down",
         {"H", "close_half", std::nullopt, std::nullopt, std::nullopt},
         quote("AAPL", 99.0, 99.1, 99.05),
         {position("AAPL", -19)},
         {"place_order(AAPL, BUY, LIMIT, 9, 99.1, DAY, -, -)"},
         "Order O-1 submitted"},
        {"close half of one share is refused",
         {"H", "close_half", std::nullopt, std::nullopt, std::nullopt},
         quote("AAPL", 99.0, 99.1, 99.05),
         {position("AAPL", 1)},
         {},
         "Position in AAPL is too small to halve"},
        {"close half of an unknown quantity opens nothing",
         {"H", "close_half", std::nullopt, std::nullopt, std::nullopt},
         quote("AAPL", 99.0, 99.1, 99.05),
         {position("AAPL", std::nullopt)},
         {},
         "No position in AAPL"},
        {"close half of a flat position opens nothing",
         {"H", "close_half", std::nullopt, std::nullopt, std::nullopt},
         quote("AAPL", 99.0, 99.1, 99.05),
         {position("AAPL", 0)},
         {},
         "No position in AAPL"},
        {"close half without position",
         {"H", "close_half", std::nullopt, std::nullopt, std::nullopt},
         quote("AAPL", 1.0, 1.01, 1.005),
         {position("MSFT", 4)},
         {},
         "No position in AAPL"},
        {"close position",
         {"X", "close_position", std::nullopt, std::nullopt, std::nullopt},
         std::nullopt,
         {position("AAPL", 4, "U9")},
         {"close_position(U9, AAPL)"},
         "close accepted"},
        {"close position without position",
         {"X", "close_position", std::nullopt, std::nullopt, std::nullopt},
         std::nullopt,
         {},
         {},
         "No position in AAPL"},
    };
    // A fresh Trading for each case starts with an empty call record, and the quote is stored only
    // when a case has one.
    for (const auto& c : cases) {
        Trading trading({c.binding});
        if (c.quote) trading.app.state.quotes["AAPL"] = *c.quote;
        // close_half ignores the binding's quantity and offset and halves the matching symbol's
        // position toward zero. A long 5 sells 2 at bid 99, and a short 19 buys 9 at ask 99.1. One
        // share halves to 0 and is refused. A missing, unknown or zero quantity reads as no
        // position, and other symbols are ignored.
        trading.app.state.positions = c.positions;
        trading.press_key(c.binding.key);
        EXPECT_EQ(trading.broker->trading_calls(), c.calls) << c.name;
        EXPECT_EQ(trading.app.status, c.status) << c.name;
    }
}

TEST(HotkeyTradeTest, PricesGoOnTheInstrumentsGrid) {
    struct Case {
        std::string name;
        std::optional<Instrument> instrument;
        PriceQuote quote;
        HotkeyBinding binding;
        std::string call;
    };
    // Buys round up and sells round down onto the price increment: ask 189.603 becomes 189.61, bid
    // 189.509 becomes 189.50, ask 12.02 on 0.05 becomes 12.05, and bid 4500.6 on 0.25 becomes
    // 4500.5. A tick offset adds ticks times increment, so 1.08560 + 2 × 0.00001 = 1.08562. With
    // precision only, 2.0006 rounds up to 2.001 at three decimals. With nothing known, only binary
    // noise is removed. A quantity step of 0.001 cuts 0.0125 down to 0.012.
    const Case cases[] = {
        {"cent grid, buy rounds up", instrument("AAPL", 0.01, 2), quote("AAPL", 189.501, 189.603, std::nullopt),
         {"B", "limit_buy", 1.0, std::nullopt, std::nullopt}, "place_order(AAPL, BUY, LIMIT, 1, 189.61, DAY, -, -)"},
        {"cent grid, sell rounds down", instrument("AAPL", 0.01, 2), quote("AAPL", 189.509, 189.603, std::nullopt),
         {"S", "limit_sell", 1.0, std::nullopt, std::nullopt}, "place_order(AAPL, SELL, LIMIT, 1, 189.5, DAY, -, -)"},
        {"nickel grid", instrument("AAPL", 0.05, 2), quote("AAPL", 12.01, 12.02, std::nullopt),
         {"B", "limit_buy", 1.0, std::nullopt, std::nullopt}, "place_order(AAPL, BUY, LIMIT, 1, 12.05, DAY, -, -)"},
        {"quarter grid, sell", instrument("ES", 0.25, 2, 1.0), quote("ES", 4500.6, 4500.9, std::nullopt),
         {"S", "limit_sell", 1.0, std::nullopt, std::nullopt}, "place_order(ES, SELL, LIMIT, 1, 4500.5, DAY, -, -)"},
        {"pip grid with offset in ticks", instrument("EURUSD", 0.00001, 5, 1000.0),
         quote("EURUSD", 1.08552, 1.08560, std::nullopt), {"B", "limit_buy", 1000.0, std::nullopt, 2},
         "place_order(EURUSD, BUY, LIMIT, 1000, 1.08562, DAY, -, -)"},
        {"precision only", instrument("X", std::nullopt, 3), quote("X", 2.0004, 2.0006, std::nullopt),
         {"B", "limit_buy", 1.0, std::nullopt, std::nullopt}, "place_order(X, BUY, LIMIT, 1, 2.001, DAY, -, -)"},
        {"nothing known: only the noise goes", std::nullopt, quote("AAPL", 99.60, 99.61, std::nullopt),
         {"S", "limit_sell", 1.0, -0.01, std::nullopt}, "place_order(AAPL, SELL, LIMIT, 1, 99.59, DAY, -, -)"},
        {"fractional instrument keeps its step", instrument("BTC", 0.5, 1, 0.001),
         quote("BTC", 60000.0, 60000.5, std::nullopt), {"B", "limit_buy", 0.0125, std::nullopt, std::nullopt},
         "place_order(BTC, BUY, LIMIT, 0.012, 60000.5, DAY, -, -)"},
    };
    for (const auto& c : cases) {
        // The active symbol is set to the quote's symbol, so the hotkey trades the instrument the
        // case describes.
        Trading trading({c.binding}, c.quote.symbol);
        if (c.instrument) trading.app.state.instruments = {*c.instrument};
        trading.app.state.quotes[c.quote.symbol] = c.quote;
        trading.press_key(c.binding.key);
        EXPECT_EQ(trading.broker->trading_calls(), std::vector<std::string>{c.call}) << c.name << ": " << trading.app.status;
    }
}

TEST(HotkeyTradeTest, AbsurdOrStaleQuotesPriceNothing) {
    struct Case {
        std::string name;
        PriceQuote quote;
        std::optional<double> offset;
        std::chrono::seconds age;
        std::string status;
    };
    // A quote is refused when a price is zero, negative, denormal or as large as 1e308, or when
    // bid exceeds ask. A price too far from the quote is refused too: 189.10 + 20 = 209.10 lies
    // 10.6 % away, past the 5 % limit.
    const Case cases[] = {
        {"huge ask", quote("AAPL", 189.0, 1e308, std::nullopt), std::nullopt, std::chrono::seconds(0),
         "Quote for AAPL looks wrong (bid 189.00 ask 1e+308) — not trading on it"},
        {"negative ask", quote("AAPL", std::nullopt, -4.0, std::nullopt), std::nullopt, std::chrono::seconds(0),
         "Quote for AAPL looks wrong (ask -4.00) — not trading on it"},
        {"zero ask", quote("AAPL", std::nullopt, 0.0, std::nullopt), std::nullopt, std::chrono::seconds(0),
         "Quote for AAPL looks wrong (ask 0.00) — not trading on it"},
        {"denormal bid beside a real ask", quote("AAPL", 5e-324, 189.0, std::nullopt), std::nullopt, std::chrono::seconds(0),
         "Quote for AAPL looks wrong (bid 0.00 ask 189.00) — not trading on it"},
        {"crossed quote", quote("AAPL", 190.0, 189.0, std::nullopt), std::nullopt, std::chrono::seconds(0),
         "Quote for AAPL looks wrong (bid 190.00 ask 189.00) — not trading on it"},
        {"offset far beyond the allowed distance", quote("AAPL", 189.0, 189.1, std::nullopt), 20.0, std::chrono::seconds(0),
         "Price 209.10 is 10.6 % from the quote 189.10 (limit 5 %)"},
        {"stale quote", quote("AAPL", 189.0, 189.1, std::nullopt), std::nullopt, std::chrono::seconds(14),
         "Quote for AAPL is 14 s old — press r"},
    };
    for (const auto& c : cases) {
        Trading trading({{"B", "limit_buy", 1.0, c.offset, std::nullopt}});
        trading.app.state.quotes["AAPL"] = c.quote;
        // quote_seen dates the quote's arrival; an age of 0 passes the freshness check, while 14
        // seconds fails it.
        trading.app.quote_seen["AAPL"] = std::chrono::steady_clock::now() - c.age;
        trading.press_key("B");
        EXPECT_TRUE(trading.broker->trading_calls().empty()) << c.name;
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
        Trading trading({{"Z", c.action, 1.0, std::nullopt, std::nullopt}});
        trading.app.state.quotes["AAPL"] = quote("AAPL", 1.0, 1.01, 1.005);
        trading.app.state.positions = {position("AAPL", 4)};
        // Both answers fail, so each action meets the error whichever broker call it uses. The
        // status names the action and keeps the error text, and exactly one recorded call shows
        // the request is not repeated.
        trading.broker->place_answer = fail(Error::http("HTTP 400: rejected"));
        trading.broker->close_answer = fail(Error::http("HTTP 400: rejected"));
        trading.press_key("Z");
        EXPECT_EQ(trading.app.status, c.status) << c.action;
        EXPECT_EQ(trading.broker->trading_calls().size(), 1u) << c.action;
    }
}

TEST(HotkeyTradeTest, ARefusedOrderShowsTheBrokersReasonInWords) {
    Trading trading({{"B", "limit_buy", 1.0, std::nullopt, std::nullopt}});
    trading.app.state.quotes["AAPL"] = quote("AAPL", 1.0, 1.01, 1.005);
    trading.broker->place_answer =
        OrderAck{.order_id = "7", .status = "REJECTED", .reason = "Insufficient funds: \x1b]0;owned\x07"};
    trading.press_key("B");
    // A REJECTED acknowledgement shows its reason with the escape bytes written visibly, instead
    // of a submitted message.
    EXPECT_EQ(trading.app.status, "Rejected: Insufficient funds: \\x1b]0;owned\\x07");
}

// Builds a broker order as the order list would report it.
Order order(std::string id, std::string symbol, std::string side, double quantity, std::string status) {
    Order o;
    o.orderId = std::move(id);
    o.instrument = std::move(symbol);
    o.side = std::move(side);
    o.quantity = quantity;
    o.status = std::move(status);
    return o;
}

TEST(HotkeyTradeTest, AnOrderWithoutAnswerIsCheckedNotReportedAsFailed) {
    Trading trading({{"B", "limit_buy", 1.0, std::nullopt, std::nullopt}});
    trading.app.state.quotes["AAPL"] = quote("AAPL", 1.0, 1.01, 1.005);
    trading.app.state.orders = {order("5", "AAPL", "BUY", 1, "WORKING")};
    // Order 5 is already listed when sync_session_orders runs, so only order 6 is new later; the
    // test expects order 6's fill to be reported, not order 5.
    trading.app.sync_session_orders();
    // A timeout marked no_answer leaves the order's fate unknown, so a check is queued instead of
    // an error. The message quotes the side, the quantity, the symbol and the limit price 1.01,
    // which is the ask.
    trading.broker->place_answer = fail(Error::http("Operation timed out").no_answer());
    trading.press_key("B");
    EXPECT_EQ(trading.app.status, "No answer for BUY 1 AAPL LMT 1.01 — checking…");

    // The broker's order list then shows the order filled: that is what the trader is told.
    Order filled = order("6", "AAPL", "BUY", 1, "FILLED");
    filled.filledQuantity = 1;
    filled.averagePrice = 1.0;
    trading.app.state.orders = {order("5", "AAPL", "BUY", 1, "WORKING"), filled};
    testing::settle(trading.app);
    EXPECT_EQ(trading.app.status, "Order 6 filled 1 @ 1.00");
    // Resolving the check through the order list empties the pending checks.
    EXPECT_TRUE(trading.app.checks.pending.empty());
}

TEST(HotkeyTradeTest, AnUnansweredOrderNeverSeenIsSaidSoAfterTheCheck) {
    Trading trading({{"B", "limit_buy", 1.0, std::nullopt, std::nullopt}});
    trading.app.state.quotes["AAPL"] = quote("AAPL", 1.0, 1.01, 1.005);
    trading.broker->place_answer = fail(Error::http("Operation timed out").no_answer());
    trading.press_key("B");
    ASSERT_EQ(trading.app.checks.pending.size(), 1u);
    // Settling at a time a full outcome_check_time ahead lets the check expire without the order
    // ever appearing.
    settle_outcomes(trading.app, std::chrono::steady_clock::now() + outcome_check_time);
    EXPECT_EQ(trading.app.status,
              "No answer for BUY 1 AAPL LMT 1.01 — not found at the broker; check before sending again");
}

TEST(HotkeyTradeTest, ASubmittedOrderReportsItsFillWhenItComes) {
    Trading trading({{"B", "limit_buy", 1.0, std::nullopt, std::nullopt}});
    trading.app.state.quotes["AAPL"] = quote("AAPL", 189.5, 189.6, std::nullopt);
    // The acknowledgement's order id ties the later order-list entry with the same id to this
    // press, so its fill is reported.
    trading.broker->place_answer = OrderAck{.order_id = "1005", .status = "SUBMITTED", .reason = std::nullopt};
    trading.press_key("B");
    EXPECT_EQ(trading.app.status, "Order 1005 submitted");
    Order filled = order("1005", "AAPL", "BUY", 1, "FILLED");
    filled.filledQuantity = 1;
    filled.averagePrice = 189.58;
    trading.app.state.orders = {filled};
    testing::settle(trading.app);
    EXPECT_EQ(trading.app.status, "Order 1005 filled 1 @ 189.58");
}

TEST(HotkeyTradeTest, HotkeysNeedAConnectionAnActiveSymbolAndAnUnclaimedKey) {
    // Z is free, while b and Tab are keys the main screen uses. Each block builds its own Trading,
    // so a missing symbol, a missing connection and claimed keys are tested apart.
    const std::vector<HotkeyBinding> bindings = {{"Z", "limit_buy", 1.0, std::nullopt, std::nullopt},
                                                 {"b", "limit_buy", 1.0, std::nullopt, std::nullopt},
                                                 {"Tab", "limit_buy", 1.0, std::nullopt, std::nullopt}};
    {
        Trading trading(bindings);
        trading.app.active_symbol.reset();
        trading.press_key("Z");
        EXPECT_EQ(trading.app.status, "No active symbol — navigate to a position or order first");
    }
    {
        Trading trading(bindings);
        // Without handle and worker the press is refused before any broker call, even with a quote
        // in place.
        trading.app.handle.reset();
        trading.app.worker.reset();
        trading.app.state.quotes["AAPL"] = quote("AAPL", 1.0, 1.01, 1.005);
        trading.press_key("Z");
        EXPECT_EQ(trading.app.status, "Not connected — press c to connect");
        EXPECT_TRUE(trading.broker->trading_calls().empty());
    }
    {
        // Keys the main screen claims act as themselves whatever a binding says.
        Trading trading(bindings);
        trading.app.state.quotes["AAPL"] = quote("AAPL", 1.0, 1.01, 1.005);
        normal_key(trading.app, press('b'));
        EXPECT_EQ(trading.app.mode, Mode::OrderEntry);
        trading.app.mode = Mode::Normal;
        normal_key(trading.app, press(Key::Tab));
        EXPECT_TRUE(trading.app.orders_focused);
        testing::settle(trading.app);
        // The screen keys may cause recorded broker calls, but none of them may place an order.
        for (const auto& call : trading.broker->trading_calls())
            EXPECT_FALSE(call.starts_with("place_order")) << call;
    }
}

TEST(HotkeyTradeTest, CtrlLettersAreNotTheirPlainLetters) {
    Trading trading({});
    trading.app.state.positions = {position("AAPL", 4)};
    trading.app.selected_position = "U1";
    // With a position selected, Ctrl+x must change no mode and send nothing, so the key is not
    // treated as plain x.
    EXPECT_FALSE(normal_key(trading.app, press('x', KeyModifiers::Ctrl)));
    EXPECT_EQ(trading.app.mode, Mode::Normal);
    testing::settle(trading.app);
    EXPECT_TRUE(trading.broker->trading_calls().empty());
    // Ctrl+c is the Ctrl letter that both normal_key and dispatch_key return true for here.
    EXPECT_TRUE(normal_key(trading.app, press('c', KeyModifiers::Ctrl)));
    EXPECT_TRUE(dispatch_key(trading.app, press('c', KeyModifiers::Ctrl)));
}

}  // namespace hotkeys_trading
}  // namespace
}  // namespace pelbrook::tui
