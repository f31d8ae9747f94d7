// The order entry dialog driven key by key against the recording broker.
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/recording_broker.hpp"
#include "tui/src/dialogs/order_entry.hpp"
#include "tui/src/input/keys.hpp"
#include "tui/src/trading/selection.hpp"

namespace pelbrook::tui {
namespace {
namespace order_entry_keys {

using term::Key;
using term::KeyEvent;
using term::KeyModifiers;
using testing::press;
using testing::RecordingBroker;

// Each side is optional, so the prefill tests can check fallbacks when the ask or the whole quote
// is missing.
PriceQuote quote(std::optional<double> bid, std::optional<double> ask, std::optional<double> last) {
    PriceQuote q;
    q.bid = bid;
    q.ask = ask;
    q.last = last;
    return q;
}

// Quantity is always 10; the symbol may be absent or empty to test the fallback to the active
// symbol.
Position position(std::optional<std::string> symbol) {
    Position p;
    p.symbol = std::move(symbol);
    p.quantity = 10;
    return p;
}

// session_orders is keyed by the chain id, so the test selects an order by that id.
Order order(std::string chain_id, std::optional<std::string> instrument, std::string time) {
    Order o;
    o.orderChainId = std::move(chain_id);
    o.instrument = std::move(instrument);
    o.transactionTime = std::move(time);
    return o;
}

// An app connected without the connect flow: the recording broker is both the handle and the
// worker's target, so every request the keys post is recorded.
struct Connected {
    std::shared_ptr<RecordingBroker> broker = std::make_shared<RecordingBroker>();
    App app;
    Connected() {
        app.config = testing::test_config();
        app.handle = broker;
        // Requests run on the worker, which is why calls() settles the app before reading.
        app.worker = std::make_unique<BrokerWorker>(broker);
        app.broker_name = "dxtrade";
    }
    // Presses every key of `keys` in the dialog, as the main loop dispatches them.
    void keys(const std::vector<KeyEvent>& keys) {
        // dispatch_key routes by app.mode, so these keys act as dialog input only while the mode
        // is OrderEntry.
        for (const auto& key : keys) dispatch_key(app, key);
    }
    void type(std::string_view text) {
        // One key per byte, so this helper suits ASCII text only.
        for (const char c : text) dispatch_key(app, press(static_cast<char32_t>(c)));
    }
    std::vector<std::string> calls() {
        testing::settle(app);
        return broker->calls();
    }
    // Lets the loop's own quote subscriptions go out, and forgets them.
    void settle_and_forget_calls() {
        // The tick may subscribe the active symbol; clearing afterwards leaves only calls made by
        // the key under test.
        testing::settle(app);
        broker->clear_calls();
    }
};

TEST(OpenOrderEntryTest, WithoutAConnectionOnlyTheStatusChanges) {
    // No handle and no worker, so the app counts as disconnected.
    App app;
    app.config = testing::test_config();
    app.order_entry.symbol = "KEPT";
    dispatch_key(app, press('b'));
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_EQ(app.status, "Not connected — press c to connect");
    // The dialog never opens, so its old symbol stays.
    EXPECT_EQ(app.order_entry.symbol, "KEPT");
}

TEST(OpenOrderEntryTest, PrefillsFromTheSelectionOrTheActiveSymbolAndTheQuote) {
    struct Case {
        std::string name;
        bool orders_focused;
        std::optional<std::size_t> selected;
        std::optional<std::string> position_symbol;
        std::optional<std::string> active_symbol;
        char32_t key;
        std::string symbol;
        int focus;
        std::string price;
    };
    // AAPL quotes bid 99.50 and ask 99.60, while MSFT has only a last of 300.25. So b prefills the
    // ask, s the bid, and a quote without sides gives the last. Focus is 1 (quantity) once a
    // symbol is found and 0 (symbol) when none is, and TSLA has no quote, so its price stays
    // empty.
    const Case cases[] = {
        {"position with b takes the ask",
         false,
         0,
         "AAPL",
         std::nullopt,
         'b',
         "AAPL",
         1,
         "99.60"},
        {"position with s takes the bid",
         false,
         0,
         "AAPL",
         std::nullopt,
         's',
         "AAPL",
         1,
         "99.50"},
        {"selected order's instrument",
         true,
         0,
         std::nullopt,
         std::nullopt,
         'b',
         "MSFT",
         1,
         "300.25"},
        {"order selection beyond the list falls back to the active symbol",
         true,
         7,
         std::nullopt,
         "AAPL",
         's',
         "AAPL",
         1,
         "99.50"},
        {"no selection uses the active symbol",
         false,
         std::nullopt,
         "AAPL",
         "TSLA",
         'b',
         "TSLA",
         1,
         ""},
        {"a position without symbol uses the active symbol",
         false,
         0,
         std::nullopt,
         "AAPL",
         'b',
         "AAPL",
         1,
         "99.60"},
        {"an empty symbol uses the active symbol",
         false,
         0,
         "",
         "AAPL",
         'b',
         "AAPL",
         1,
         "99.60"},
        {"nothing at all leaves the symbol empty",
         false,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         'b',
         "",
         0,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connected t;
        t.app.state.quotes["AAPL"] = quote(99.50, 99.60, 99.55);
        t.app.state.quotes["MSFT"] = quote(std::nullopt, std::nullopt, 300.25);
        t.app.state.positions.push_back(position(c.position_symbol));
        t.app.session_orders["C1"] = order("C1", "MSFT", "2024-05-01T14:00:00Z");
        t.app.orders_focused = c.orders_focused;
        // Index 0 selects the existing chain C1; any other index selects C7, which has no order,
        // forcing the fallback.
        if (c.selected && c.orders_focused) t.app.selected_order = *c.selected == 0 ? "C1" : "C7";
        // Only one position exists, so the case's index is used only to decide whether a position
        // is selected.
        if (c.selected && !c.orders_focused) t.app.selected_position = position_id(t.app.state.positions[0]);
        t.app.active_symbol = c.active_symbol;
        // Leftovers of an earlier dialog are reset.
        t.app.order_entry.quantity = "5";
        t.app.order_entry.message = "Sent: old";
        t.app.order_entry.order_type = OrderKind::Market;
        t.app.order_entry.tif = TimeInForce::Gtc;
        // The loop's round before the key: the selected row's symbol becomes the active one.
        tick(t.app);
        // Drops the subscription the tick made, so the final check sees only what opening the
        // dialog asked for.
        t.settle_and_forget_calls();

        dispatch_key(t.app, press(c.key));
        EXPECT_EQ(t.app.mode, Mode::OrderEntry);
        const OrderEntry& entry = t.app.order_entry;
        EXPECT_EQ(entry.symbol, c.symbol);
        EXPECT_EQ(entry.focus, c.focus);
        EXPECT_EQ(entry.price, c.price);
        EXPECT_EQ(entry.side, c.key == 'b' ? OrderSide::Buy : OrderSide::Sell);
        // Opening the dialog resets the leftovers set above: empty quantity and message, Limit,
        // Day.
        EXPECT_EQ(entry.quantity, "");
        EXPECT_EQ(entry.message, "");
        EXPECT_EQ(entry.order_type, OrderKind::Limit);
        EXPECT_EQ(entry.tif, TimeInForce::Day);
        EXPECT_EQ(t.calls(), std::vector<std::string>{}) << "opening the dialog asks the broker nothing";
    }
}

TEST(OrderEntryKeysTest, TypingFollowsTheFocusedField) {
    struct Case {
        std::string name;
        int focus;
        std::vector<KeyEvent> keys;
        std::string symbol;
        std::string quantity;
        std::string price;
    };
    // Focus 0 is the symbol, 1 quantity, 2 price, and 3 to 5 are the choice fields; each field
    // filters characters as the expected strings show.
    const Case cases[] = {
        {"symbol letters become upper case",
         0,
         {press('a'), press('a'), press('p'), press('l')},
         "AAPL",
         "",
         ""},
        {"symbol keeps digits, dots and spaces",
         0,
         {press('b'), press('r'), press('k'), press('.'), press(' '), press('b'), press('2')},
         "BRK. B2",
         "",
         ""},
        {"modifiers are not looked at",
         0,
         {press('a', KeyModifiers::Ctrl), press('b', KeyModifiers::Alt)},
         "AB",
         "",
         ""},
        {"only ASCII letters change case", 0, {press(U'é'), press('x')}, "éX", "", ""},
        {"quantity takes digits and dots only",
         1,
         {press('1'), press('x'), press('.'), press(' '), press('5'), press('-'), press('.'), press('2')},
         "",
         "1.5.2",
         ""},
        {"price takes digits and dots only",
         2,
         {press('9'), press('a'), press('9'), press('.'), press('5')},
         "",
         "",
         "99.5"},
        {"choices ignore characters", 3, {press('1'), press('a')}, "", "", ""},
        {"backspace removes the last character",
         1,
         {press('1'), press('2'), press(Key::Backspace)},
         "",
         "1",
         ""},
        {"backspace removes a whole character",
         0,
         {press(U'é'), press(Key::Backspace), press('a')},
         "A",
         "",
         ""},
        {"backspace on an empty field does nothing", 2, {press(Key::Backspace)}, "", "", ""},
        {"other keys are ignored",
         0,
         {press(Key::Up), press(Key::Down), press(Key::F), press('a')},
         "A",
         "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connected t;
        // The mode is set directly, so none of the prefill from opening runs.
        t.app.mode = Mode::OrderEntry;
        t.app.order_entry.focus = c.focus;
        t.keys(c.keys);
        EXPECT_EQ(t.app.order_entry.symbol, c.symbol);
        EXPECT_EQ(t.app.order_entry.quantity, c.quantity);
        EXPECT_EQ(t.app.order_entry.price, c.price);
        EXPECT_EQ(t.app.mode, Mode::OrderEntry);
    }
}

TEST(OrderEntryKeysTest, TabCyclesTheFieldsAndSubscribesTheTypedSymbol) {
    Connected t;
    t.app.mode = Mode::OrderEntry;
    std::vector<int> forward;
    for (int i = 0; i < 6; ++i) {
        dispatch_key(t.app, press(Key::Tab));
        forward.push_back(t.app.order_entry.focus);
    }
    // Six fields, with Tab wrapping from 5 back to 0; Shift+Tab walks the other way.
    EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4, 5, 0}));
    std::vector<int> backward;
    for (int i = 0; i < 6; ++i) {
        dispatch_key(t.app, press(Key::Tab, KeyModifiers::Shift));
        backward.push_back(t.app.order_entry.focus);
    }
    EXPECT_EQ(backward, (std::vector<int>{5, 4, 3, 2, 1, 0}));
    // An empty symbol subscribes nothing.
    EXPECT_EQ(t.calls(), std::vector<std::string>{});

    // Focus is back on the symbol field after the full cycle, so the text goes there.
    t.type("msft");
    // Leaving the symbol field backwards (0 to 5) is the first subscribe.
    dispatch_key(t.app, press(Key::Tab, KeyModifiers::Shift));
    EXPECT_EQ(t.app.order_entry.focus, 5);
    // 5 to 0 subscribes nothing; the next Tab, 0 to 1, leaves the symbol field again and
    // subscribes a second time.
    dispatch_key(t.app, press(Key::Tab));
    dispatch_key(t.app, press(Key::Tab));
    EXPECT_EQ(t.calls(), (std::vector<std::string>{"subscribe_quotes(MSFT)", "subscribe_quotes(MSFT)"}));
    // Only leaving the symbol field subscribes.
    dispatch_key(t.app, press(Key::Tab));
    // Moving from quantity to price adds no call.
    EXPECT_EQ(t.calls().size(), 2u);
}

TEST(OrderEntryKeysTest, ChoicesToggleWithArrowsAndSpaceOnTheirOwnFields) {
    struct Case {
        std::string name;
        int focus;
        KeyEvent key;
        OrderSide side;
        OrderKind type;
        TimeInForce tif;
    };
    // Focus 3 is side, 4 type, 5 time in force. Right, left and space each flip the focused
    // choice, while on text fields they change nothing and space is not typed into quantity.
    const Case cases[] = {
        {"right on side", 3, press(Key::Right), OrderSide::Sell, OrderKind::Limit, TimeInForce::Day},
        {"left on type", 4, press(Key::Left), OrderSide::Buy, OrderKind::Market, TimeInForce::Day},
        {"space on tif", 5, press(' '), OrderSide::Buy, OrderKind::Limit, TimeInForce::Gtc},
        {"arrows on a text field", 0, press(Key::Left), OrderSide::Buy, OrderKind::Limit, TimeInForce::Day},
        {"space on quantity", 1, press(' '), OrderSide::Buy, OrderKind::Limit, TimeInForce::Day},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connected t;
        t.app.mode = Mode::OrderEntry;
        t.app.order_entry.focus = c.focus;
        dispatch_key(t.app, c.key);
        EXPECT_EQ(t.app.order_entry.side, c.side);
        EXPECT_EQ(t.app.order_entry.order_type, c.type);
        EXPECT_EQ(t.app.order_entry.tif, c.tif);
        EXPECT_EQ(t.app.order_entry.quantity, "");
        // A second press flips back.
        dispatch_key(t.app, c.key);
        EXPECT_EQ(t.app.order_entry.side, OrderSide::Buy);
        EXPECT_EQ(t.app.order_entry.order_type, OrderKind::Limit);
        EXPECT_EQ(t.app.order_entry.tif, TimeInForce::Day);
    }
    // Called on every focus in turn: text fields are left alone and each choice flips once.
    App app;
    for (int focus = 0; focus < 6; ++focus) {
        app.order_entry.focus = focus;
        toggle_oe_field(app);
    }
    EXPECT_EQ(app.order_entry.side, OrderSide::Sell);
    EXPECT_EQ(app.order_entry.order_type, OrderKind::Market);
    EXPECT_EQ(app.order_entry.tif, TimeInForce::Gtc);
}

TEST(OrderEntryKeysTest, ThePriceFollowsTheQuoteUntilTheTraderTouchesIt) {
    Connected t;
    t.app.mode = Mode::OrderEntry;
    // No AAPL quote exists yet, so the price stays empty.
    t.type("aap");
    EXPECT_EQ(t.app.order_entry.price, "");
    t.app.state.quotes["AAPL"] = quote(99.5, std::nullopt, 99.55);
    // Completing the symbol looks up the quote for the new text at once.
    t.type("l");
    // A buy without an ask takes the last price.
    EXPECT_EQ(t.app.order_entry.price, "99.55");

    // The quote moves: the price moves with it, between keys too.
    t.app.state.quotes["AAPL"] = quote(99.5, 99.6, 99.55);
    // The tick alone refreshes a price that has not been edited.
    tick(t.app);
    EXPECT_EQ(t.app.order_entry.price, "99.60");

    // A sell follows the bid.
    t.app.order_entry.focus = OrderEntry::side_field;
    // Space flips the side to Sell, and the price moves to the bid.
    dispatch_key(t.app, press(' '));
    EXPECT_EQ(t.app.order_entry.price, "99.50");

    // Once edited it stays as typed; an emptied price stays empty and typing starts afresh.
    t.app.order_entry.focus = OrderEntry::price_field;
    // Five backspaces clear "99.50" completely, which counts as an edit.
    for (int i = 0; i < 5; ++i) dispatch_key(t.app, press(Key::Backspace));
    EXPECT_EQ(t.app.order_entry.price, "");
    t.app.state.quotes["AAPL"] = quote(99.7, 99.8, 99.75);
    tick(t.app);
    // Up is just another key; after the quote moved, the emptied price still stays empty.
    dispatch_key(t.app, press(Key::Up));
    EXPECT_EQ(t.app.order_entry.price, "");
    t.type("150.25");
    EXPECT_EQ(t.app.order_entry.price, "150.25");

    // A quote with neither side nor last fills nothing.
    Connected other;
    other.app.mode = Mode::OrderEntry;
    other.app.state.quotes["X"] = quote(std::nullopt, std::nullopt, std::nullopt);
    // X's quote has no bid, ask or last, so nothing is filled in.
    other.type("x");
    EXPECT_EQ(other.app.order_entry.price, "");
}

TEST(OrderEntryKeysTest, PricesShowTheInstrumentsDecimals) {
    Connected t;
    Instrument eurusd;
    eurusd.symbol = "EURUSD";
    eurusd.priceIncrement = 0.00001;
    eurusd.precision = 5;
    t.app.state.instruments = {eurusd};
    t.app.state.quotes["EURUSD"] = quote(1.0855, 1.0856, std::nullopt);
    t.app.mode = Mode::OrderEntry;
    t.type("eurusd");
    // Precision 5 formats the ask 1.0856 as "1.08560", where the AAPL prices elsewhere show two
    // decimals.
    EXPECT_EQ(t.app.order_entry.price, "1.08560");
}

TEST(OrderEntrySendTest, ChecksRunInOrderAndTheFirstFailureIsTheMessage) {
    struct Case {
        std::string name;
        std::string symbol;
        std::string quantity;
        std::string price;
        OrderKind type;
        std::string message;
    };
    // Checks run symbol, then quantity, then price: "empty symbol" also has an empty quantity yet
    // reports the symbol. "1.5.2" and "." fail to read as quantities. "inf" is refused as a price,
    // like zero.
    const Case cases[] = {
        {"empty symbol", "", "", "", OrderKind::Limit, "Enter symbol"},
        {"blank symbol", "   ", "1", "1", OrderKind::Limit, "Enter symbol"},
        {"empty quantity", "AAPL", "", "", OrderKind::Limit, "Enter valid quantity"},
        {"zero quantity", "AAPL", "0", "1", OrderKind::Limit, "Enter valid quantity"},
        {"two dots", "AAPL", "1.5.2", "1", OrderKind::Limit, "Enter valid quantity"},
        {"a lone dot", "AAPL", ".", "1", OrderKind::Limit, "Enter valid quantity"},
        {"empty price", "AAPL", "1", "", OrderKind::Limit, "Enter valid price"},
        {"zero price", "AAPL", "1", "0.00", OrderKind::Limit, "Enter valid price"},
        {"a price that is no number", "AAPL", "1", "1..", OrderKind::Limit, "Enter valid price"},
        {"an infinite price", "AAPL", "1", "inf", OrderKind::Limit, "Enter valid price"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connected t;
        t.app.mode = Mode::OrderEntry;
        t.app.order_entry.symbol = c.symbol;
        t.app.order_entry.quantity = c.quantity;
        t.app.order_entry.price = c.price;
        t.app.order_entry.order_type = c.type;
        dispatch_key(t.app, press(Key::Enter));
        EXPECT_EQ(t.app.order_entry.message, c.message);
        // A failed check sends nothing, keeps the dialog open and keeps the typed text.
        EXPECT_EQ(t.calls(), std::vector<std::string>{});
        EXPECT_EQ(t.app.mode, Mode::OrderEntry);
        EXPECT_EQ(t.app.order_entry.quantity, c.quantity);
    }
}

TEST(OrderEntrySendTest, SendsTheOrderAndStaysOpenToSendAgain) {
    struct Case {
        std::string name;
        std::string symbol;
        std::string quantity;
        std::string price;
        OrderSide side;
        OrderKind type;
        TimeInForce tif;
        std::string call;
    };
    // Symbols are trimmed and upper-cased, quantity and price are trimmed, and "5." reads as 5 and
    // ".5" as 0.5. Market orders send "-" as the price and ignore unreadable price text.
    const Case cases[] = {
        {"limit buy", "AAPL", "10", "99.60", OrderSide::Buy, OrderKind::Limit, TimeInForce::Day,
         "place_order(AAPL, BUY, LIMIT, 10, 99.6, DAY, -, -)"},
        {"trimmed and upper-cased symbol, GTC sell", " brk.b ", " 2 ", " 250.5 ", OrderSide::Sell,
         OrderKind::Limit, TimeInForce::Gtc, "place_order(BRK.B, SELL, LIMIT, 2, 250.5, GTC, -, -)"},
        {"market without a price", "AAPL", "2", "", OrderSide::Buy, OrderKind::Market, TimeInForce::Day,
         "place_order(AAPL, BUY, MARKET, 2, -, DAY, -, -)"},
        {"market ignores a bad price", "AAPL", "2", "1.2.3", OrderSide::Sell, OrderKind::Market,
         TimeInForce::Gtc, "place_order(AAPL, SELL, MARKET, 2, -, GTC, -, -)"},
        {"a leading and a trailing dot read", "AAPL", "5.", ".5", OrderSide::Buy, OrderKind::Limit,
         TimeInForce::Day, "place_order(AAPL, BUY, LIMIT, 5, 0.5, DAY, -, -)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connected t;
        t.app.mode = Mode::OrderEntry;
        OrderEntry& entry = t.app.order_entry;
        entry.symbol = c.symbol;
        entry.quantity = c.quantity;
        entry.price = c.price;
        entry.side = c.side;
        entry.order_type = c.type;
        entry.tif = c.tif;
        // Snapshot, so the check after sending can show that only the message changed.
        const OrderEntry before = entry;
        const bool market = c.type == OrderKind::Market;
        dispatch_key(t.app, press(Key::Enter));
        if (market) {
            // A market order from the dialog asks first.
            EXPECT_EQ(t.app.mode, Mode::Confirm);
            EXPECT_EQ(t.calls(), std::vector<std::string>{});
            dispatch_key(t.app, press('y'));
        }
        EXPECT_EQ(t.calls(), std::vector<std::string>{c.call});
        // O-1 is the order id in the recording broker's answer.
        EXPECT_EQ(entry.message, "Order O-1 submitted");
        EXPECT_EQ(t.app.mode, Mode::OrderEntry);
        OrderEntry kept = entry;
        kept.message.clear();
        EXPECT_EQ(kept, before);
        // Enter again sends the same order again once the answer is in.
        dispatch_key(t.app, press(Key::Enter));
        // For a market order, the second Enter opens the confirmation and the next Enter confirms
        // it, like y.
        if (market) dispatch_key(t.app, press(Key::Enter));
        EXPECT_EQ(t.calls(), (std::vector<std::string>{c.call, c.call}));
    }
}

TEST(OrderEntrySendTest, BrokerRefusalsAndALostConnectionBecomeTheMessage) {
    Connected t;
    // The broker's refusal comes back as the answer to place_order.
    t.broker->place_answer = fail(Error::http("HTTP 422: Insufficient buying power"));
    t.app.mode = Mode::OrderEntry;
    t.app.order_entry.symbol = "AAPL";
    t.app.order_entry.quantity = "1";
    t.app.order_entry.price = "1";
    dispatch_key(t.app, press(Key::Enter));
    testing::settle(t.app);
    // The message is "Buy error: " followed by the error's display text, and the status carries
    // the same words.
    const std::string words = "Buy error: " + Error::http("HTTP 422: Insufficient buying power").display();
    EXPECT_EQ(t.app.order_entry.message, words);
    EXPECT_EQ(t.app.mode, Mode::OrderEntry);
    EXPECT_EQ(t.app.status, words);

    t.app.handle.reset();
    t.app.worker.reset();
    // An empty symbol would fail the "Enter symbol" check, so the message proves the connection
    // check comes first.
    t.app.order_entry.symbol.clear();
    dispatch_key(t.app, press(Key::Enter));
    // Checked before anything else.
    EXPECT_EQ(t.app.order_entry.message, "Not connected");
}

TEST(OrderEntrySendTest, EnterIsIgnoredWhileTheDialogsOrderWaitsForItsAnswer) {
    Connected t;
    std::promise<void> release;
    auto released = release.get_future().share();
    t.app.mode = Mode::OrderEntry;
    t.app.order_entry.symbol = "AAPL";
    t.app.order_entry.quantity = "1";
    t.app.order_entry.price = "10";
    // The first request holds the worker until the test lets it go.
    t.app.worker->post("hold", [released](BrokerHandle&) -> Completion {
        released.wait();
        return [](App&) {};
    });
    dispatch_key(t.app, press(Key::Enter));
    EXPECT_TRUE(t.app.order_entry.sending);
    // This Enter comes while the order is sending and is dropped, not queued, so only one
    // place_order follows.
    dispatch_key(t.app, press(Key::Enter));
    release.set_value();
    EXPECT_EQ(t.calls(), std::vector<std::string>{"place_order(AAPL, BUY, LIMIT, 1, 10, DAY, -, -)"});
    EXPECT_FALSE(t.app.order_entry.sending);
}

TEST(OrderEntrySendTest, APriceFarFromTheQuoteIsRefusedWithTheReason) {
    Connected t;
    t.app.state.quotes["AAPL"] = quote(189.5, 189.6, std::nullopt);
    t.app.mode = Mode::OrderEntry;
    t.app.order_entry.symbol = "AAPL";
    t.app.order_entry.quantity = "1";
    t.app.order_entry.price = "250";
    // price_edited keeps the quote from replacing the typed 250.
    t.app.order_entry.price_edited = true;
    dispatch_key(t.app, press(Key::Enter));
    // A buy compares with the ask 189.60: (250 − 189.60) / 189.60 ≈ 0.3186, shown as 31.9 %, which
    // is above the 5 % limit, so nothing is sent.
    EXPECT_EQ(t.app.order_entry.message, "Price 250.00 is 31.9 % from the quote 189.60 (limit 5 %)");
    EXPECT_EQ(t.calls(), std::vector<std::string>{});
}

}  // namespace order_entry_keys
}  // namespace
}  // namespace pelbrook::tui
