/*
 * Tests the main-screen keys by driving normal_key and dispatch_key on an App, with a recording
 * broker standing in for the connection. The helpers build positions, orders and accounts.
 * Connected hands one broker to both the App's handle and a BrokerWorker, and cases call
 * testing::settle before reading the recorded calls and the status. Selection is held as an id (a
 * position uid or a session-order key), and place_selections turns it into a table row, so a
 * highlight follows its item as rows arrive or re-sort. The cases cover movement and wrap-around,
 * Tab focus, popups, order entry prefill, close, cancel and order details.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/recording_broker.hpp"
#include "tui/src/input/keys.hpp"
#include "tui/src/trading/selection.hpp"

namespace pelbrook::tui {
namespace {
namespace keys_main_screen {

using term::Key;
using term::KeyModifiers;
using testing::press;

// Builds a position with optional symbol and uid. A code fills the second member of positionKey.
// Quantity is fixed at 10, which the close confirmation quotes.
Position position(std::optional<std::string> symbol, std::optional<std::string> uid = std::nullopt,
                  std::optional<std::string> code = std::nullopt) {
    Position p;
    p.symbol = std::move(symbol);
    p.uid = std::move(uid);
    if (code) p.positionKey = PositionKey{std::nullopt, code};
    p.quantity = 10;
    return p;
}

// The transaction time is what places an order in the newest-first orders table. Every order built
// here is for AAPL.
Order order(std::optional<std::string> chain_id, std::optional<std::string> order_id,
            std::optional<std::string> status, std::string time) {
    Order o;
    o.orderChainId = std::move(chain_id);
    o.orderId = std::move(order_id);
    o.status = std::move(status);
    o.instrument = "AAPL";
    o.transactionTime = std::move(time);
    return o;
}

Account account(std::string id) {
    Account a;
    a.id = std::move(id);
    return a;
}

// The same broker serves as the handle and feeds the worker, so every request the keys cause is
// recorded on `broker`.
struct Connected {
    std::shared_ptr<testing::RecordingBroker> broker = std::make_shared<testing::RecordingBroker>();
    App app;
    Connected() {
        app.config = testing::test_config();
        app.handle = broker;
        app.worker = std::make_unique<BrokerWorker>(broker);
        app.broker_name = "dxtrade";
    }
};

// Row i has symbol S<i> and uid U<i>, so a selected_position of "U<i>" names row i.
std::vector<Position> positions_named(std::size_t rows) {
    std::vector<Position> positions;
    for (std::size_t i = 0; i < rows; ++i) positions.push_back(position("S" + std::to_string(i), "U" + std::to_string(i)));
    return positions;
}

// Every case runs once for the positions table and once for the orders table.
TEST(SelectionKeysTest, UpAndDownWrapAroundTheFocusedTable) {
    struct Case {
        std::string name;
        std::size_t rows;
        std::optional<std::size_t> selected;
        term::KeyEvent key;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {"down from nothing selects the first row", 3, std::nullopt, press(Key::Down), 0},
        {"up from nothing selects the first row", 3, std::nullopt, press(Key::Up), 0},
        {"down on a single row selects it", 1, std::nullopt, press('j'), 0},
        {"down wraps to the top", 3, 2, press('j'), 0},
        {"up wraps to the bottom", 3, 0, press('k'), 2},
        {"up moves one row", 3, 2, press('k'), 1},
        {"an empty table stays empty", 0, std::nullopt, press(Key::Down), std::nullopt},
        {"Ctrl+j is not j", 3, 0, press('j', KeyModifiers::Ctrl), 0},
        {"upper case is another key", 3, 0, press('J', KeyModifiers::Shift), 0},
    };
    for (const bool orders_focused : {false, true}) {
        for (const auto& c : cases) {
            App app;
            app.orders_focused = orders_focused;
            app.state.positions = positions_named(c.rows);
            // Order key i gets the time 9 - i (for three rows: "9", "8", "7"). Newest first, key i
            // therefore sits on row i, matching the uid numbering of the positions.
            for (std::size_t i = 0; i < c.rows; ++i) {
                // Newest first: row i is the order with the i-th latest time.
                app.session_orders.emplace(std::to_string(i),
                                           order(std::to_string(i), std::nullopt, "WORKING", std::to_string(9 - i)));
            }
            if (c.selected) {
                if (orders_focused) {
                    app.selected_order = std::to_string(*c.selected);
                } else {
                    app.selected_position = "U" + std::to_string(*c.selected);
                }
            }
            // None of these keys quits, so normal_key must return false.
            EXPECT_FALSE(normal_key(app, c.key));
            // place_selections turns the selected id into a row index, and it must run before
            // table.selected is read.
            place_selections(app);
            const auto& table = orders_focused ? app.orders_table : app.positions_table;
            const auto& other = orders_focused ? app.positions_table : app.orders_table;
            EXPECT_EQ(table.selected, c.expected) << c.name << (orders_focused ? " (orders)" : " (positions)");
            // Only the focused table moves. The other keeps no highlight.
            EXPECT_EQ(other.selected, std::nullopt) << c.name;
        }
    }
}

TEST(SelectionKeysTest, TheHighlightStaysOnItsOrderWhateverArrivesOrHowItSorts) {
    App app;
    app.orders_focused = true;
    // B (11:00) is newer than A (09:00), so A sorts to row 1.
    app.session_orders.emplace("B", order("B", "2", "WORKING", "2024-05-01T11:00:00Z"));
    app.session_orders.emplace("A", order("A", "1", "WORKING", "2024-05-01T09:00:00Z"));
    app.selected_order = "A";
    place_selections(app);
    EXPECT_EQ(app.orders_table.selected, 1u);
    // A newer order lands above: the highlight moves down with A.
    app.session_orders.emplace("C", order("C", "3", "WORKING", "2024-05-01T12:00:00Z"));
    place_selections(app);
    EXPECT_EQ(app.orders_table.selected, 2u);
    // A fills later than everything else and sorts to the top: the highlight follows it.
    app.session_orders["A"] = order("A", "1", "FILLED", "2024-05-01T13:00:00Z");
    place_selections(app);
    EXPECT_EQ(app.orders_table.selected, 0u);
    // The selected row resolves back to order A itself, not merely to row 0.
    EXPECT_EQ(selected_order(app)->orderChainId, "A");
}

TEST(SelectionKeysTest, TabSelectsTheFirstRowOfAnUnselectedTableAndSwitchesFocus) {
    App app;
    app.state.positions = {position("AAPL", "U1"), position("MSFT", "U2")};
    // With no orders, Tab still moves the focus but has nothing to select.
    normal_key(app, press(Key::Tab));
    EXPECT_TRUE(app.orders_focused);
    EXPECT_EQ(app.selected_order, std::nullopt);  // no orders to select
    // Tab back with no position selected highlights the first row, U1.
    normal_key(app, press(Key::Tab));
    EXPECT_FALSE(app.orders_focused);
    EXPECT_EQ(app.selected_position, "U1");
    app.selected_position = "U2";
    app.session_orders.emplace("C1", order("C1", "1", "WORKING", ""));
    // Shift+Tab also switches tables. The single order C1 becomes the selection because none was
    // held.
    normal_key(app, press(Key::Tab, KeyModifiers::Shift));
    EXPECT_TRUE(app.orders_focused);
    EXPECT_EQ(app.selected_order, "C1");
    normal_key(app, press(Key::Tab));
    EXPECT_EQ(app.selected_position, "U2");  // an existing selection is kept
}

TEST(PopupKeysTest, PopupsOpenOnlyWhenTheyCanAndEscClosesThem) {
    App app;
    app.config = testing::test_config();
    // Unconnected: accounts reports that there is no connection, buy adds the hint to connect, and
    // sell opens nothing.
    normal_key(app, press('a'));
    EXPECT_EQ(app.status, "Not connected");
    EXPECT_EQ(app.mode, Mode::Normal);
    normal_key(app, press('b'));
    EXPECT_EQ(app.status, "Not connected — press c to connect");
    normal_key(app, press('s'));
    EXPECT_EQ(app.mode, Mode::Normal);

    Connected connected;
    // Connected but with an empty account list, the switcher still refuses to open.
    normal_key(connected.app, press('a'));
    EXPECT_EQ(connected.app.status, "No accounts available");
    EXPECT_EQ(connected.app.mode, Mode::Normal);

    struct Case {
        std::string name;
        term::KeyEvent open;
        Mode mode;
        std::vector<term::KeyEvent> closers;
    };
    const Case cases[] = {
        {"accounts", press('a'), Mode::AccountSwitch, {press(Key::Esc), press('q')}},
        {"buy", press('b'), Mode::OrderEntry, {press(Key::Esc)}},
        {"sell", press('s'), Mode::OrderEntry, {press(Key::Esc)}},
    };
    // One account is enough for the switcher to open. Each popup is opened once for each key that
    // closes it.
    connected.app.state.accounts = {account("A1")};
    for (const auto& c : cases) {
        for (const auto& closer : c.closers) {
            EXPECT_FALSE(normal_key(connected.app, c.open));
            EXPECT_EQ(connected.app.mode, c.mode) << c.name;
            // A popup takes every key: q does not quit and x does not cancel underneath it.
            if (c.mode != Mode::AccountSwitch) {
                EXPECT_FALSE(dispatch_key(connected.app, press('q'))) << c.name;
            }
            EXPECT_FALSE(dispatch_key(connected.app, press('x'))) << c.name;
            EXPECT_EQ(connected.app.mode, c.mode) << c.name;
            EXPECT_FALSE(dispatch_key(connected.app, closer));
            EXPECT_EQ(connected.app.mode, Mode::Normal) << c.name;
        }
    }
    // Opening and closing popups must cause no broker call of any kind.
    testing::settle(connected.app);
    EXPECT_EQ(connected.broker->calls(), std::vector<std::string>{});
}

TEST(PopupKeysTest, AccountSwitcherStartsOnTheCurrentAccount) {
    struct Case {
        std::string name;
        std::optional<std::string> current;
        std::size_t index_before;
        std::size_t expected;
    };
    // The index moves to the current account's position (A3 is index 2), resets to 0 when that
    // account is not listed, and is left alone when there is no current account.
    const Case cases[] = {
        {"current account found", "A3", 0, 2},
        {"current account not in the list", "ZZ", 2, 0},
        {"no current account keeps the index", std::nullopt, 1, 1},
    };
    for (const auto& c : cases) {
        Connected connected;
        connected.app.state.accounts = {account("A1"), account("A2"), account("A3")};
        if (c.current) connected.app.state.current_account = account(*c.current);
        connected.app.account_index = c.index_before;
        normal_key(connected.app, press('a'));
        EXPECT_EQ(connected.app.mode, Mode::AccountSwitch) << c.name;
        EXPECT_EQ(connected.app.account_index, c.expected) << c.name;
    }
}

TEST(PopupKeysTest, OrderEntryOpensPrefilledFromTheSelectionAndQuote) {
    Connected connected;
    App& app = connected.app;
    app.state.positions = {position("AAPL", "U1")};
    app.selected_position = "U1";
    PriceQuote quote;
    quote.symbol = "AAPL";
    quote.bid = 99.5;
    quote.ask = 99.6;
    // Bid 99.5 and ask 99.6. tick runs the loop once, which subscribes the selected symbol.
    app.state.quotes["AAPL"] = quote;
    tick(app);
    normal_key(app, press('b'));
    EXPECT_EQ(app.order_entry.symbol, "AAPL");
    // A buy is prefilled with the ask and a sell with the bid, both written to two decimals. Focus
    // lands on quantity because symbol and price are already filled.
    EXPECT_EQ(app.order_entry.price, "99.60");
    EXPECT_EQ(app.order_entry.focus, OrderEntry::quantity_field);
    EXPECT_EQ(app.order_entry.side, OrderSide::Buy);
    dispatch_key(app, press(Key::Esc));
    normal_key(app, press('s'));
    EXPECT_EQ(app.order_entry.price, "99.50");
    EXPECT_EQ(app.order_entry.side, OrderSide::Sell);
    testing::settle(app);
    // The selected row's symbol is subscribed once, by the loop; the dialog asks no more.
    EXPECT_EQ(connected.broker->calls(), (std::vector<std::string>{"subscribe_quotes(AAPL)"}));
}

// Each case presses x and answers y only if a confirmation opened. No confirmation opens when
// nothing can be closed.
TEST(CloseKeyTest, ClosesTheSelectedPositionAfterConfirmation) {
    struct Case {
        std::string name;
        std::vector<Position> positions;
        std::optional<std::string> selected;
        std::optional<Error> answer_error;
        std::vector<std::string> calls;
        std::string status;
    };
    // close_position gets an id and a symbol. The id is the uid (U2 with MSFT), or the code
    // standing for both (PC7, PC7), or empty when only a symbol exists. A missing or vanished
    // selection sends nothing.
    const std::vector<Case> cases = {
        {"selected row",
         {position("AAPL", "U1"), position("MSFT", "U2")},
         "U2",
         std::nullopt,
         {"close_position(U2, MSFT)"},
         "close accepted"},
        {"position code stands in for uid and symbol",
         {position(std::nullopt, std::nullopt, "PC7")},
         "PC7",
         std::nullopt,
         {"close_position(PC7, PC7)"},
         "close accepted"},
        {"no uid and no code: the symbol is its identity",
         {position("AAPL")},
         "AAPL",
         std::nullopt,
         {"close_position(, AAPL)"},
         "close accepted"},
        {"broker refuses",
         {position("AAPL", "U1")},
         "U1",
         Error::http("HTTP 500: no"),
         {"close_position(U1, AAPL)"},
         "Close error: HTTP error: HTTP 500: no"},
        {"nothing selected acts on nothing",
         {position("AAPL", "U1")},
         std::nullopt,
         std::nullopt,
         {},
         "No position selected — use ↑↓ to select"},
        {"a selection that is gone acts on nothing",
         {position("AAPL", "U1")},
         "U9",
         std::nullopt,
         {},
         "No position selected — use ↑↓ to select"},
    };
    for (const auto& c : cases) {
        Connected connected;
        connected.app.state.positions = c.positions;
        connected.app.selected_position = c.selected;
        // fail(...) makes the recording broker answer the close with that error, and the status
        // then prefixes it with "Close error: ".
        if (c.answer_error) connected.broker->close_answer = fail(*c.answer_error);
        normal_key(connected.app, press('x'));
        if (connected.app.mode == Mode::Confirm) dispatch_key(connected.app, press('y'));
        testing::settle(connected.app);
        EXPECT_EQ(connected.broker->trading_calls(), c.calls) << c.name;
        EXPECT_EQ(connected.app.status, c.status) << c.name;
    }
    // Without a connection, x gives the hint to connect and asks no confirmation.
    App unconnected;
    unconnected.state.positions = {position("AAPL", "U1")};
    unconnected.selected_position = "U1";
    normal_key(unconnected, press('x'));
    EXPECT_EQ(unconnected.status, "Not connected — press c to connect");
}

TEST(CloseKeyTest, TheConfirmationNamesThePositionAndNoSendsNothing) {
    Connected connected;
    connected.app.state.positions = {position("AAPL", "U1")};
    connected.app.selected_position = "U1";
    normal_key(connected.app, press('x'));
    ASSERT_EQ(connected.app.mode, Mode::Confirm);
    // The question is built from the position's quantity (10) and its symbol.
    EXPECT_EQ(connected.app.confirm->question, "Close 10 AAPL at market?");
    dispatch_key(connected.app, press('n'));
    EXPECT_EQ(connected.app.mode, Mode::Normal);
    EXPECT_EQ(connected.app.status, "Not sent");
    testing::settle(connected.app);
    EXPECT_TRUE(connected.broker->trading_calls().empty());

    // With close confirmation turned off in the config, x sends at once.
    connected.app.config.tui.confirm.close = false;
    normal_key(connected.app, press('x'));
    testing::settle(connected.app);
    EXPECT_EQ(connected.broker->trading_calls(), std::vector<std::string>{"close_position(U1, AAPL)"});
}

TEST(CloseKeyTest, WithoutACloseRequestTheBrokerGetsTheOppositeMarketOrder) {
    Connected connected;
    // The broker offers no close request, so the close becomes an opposite order. A short of -19
    // turns into a market BUY of 19 on the position's account DU2.
    connected.broker->native_close = false;
    Position short_msft = position("MSFT", "U3");
    short_msft.quantity = -19;
    short_msft.accountId = "DU2";
    connected.app.state.positions = {short_msft};
    connected.app.selected_position = "U3";
    connected.app.config.tui.confirm.close = false;
    normal_key(connected.app, press('x'));
    testing::settle(connected.app);
    EXPECT_EQ(connected.broker->trading_calls(), std::vector<std::string>{"place_order(MSFT, BUY, MARKET, 19, -, DAY, -, -, DU2)"});
}

// A cancel or close that got no answer may have been carried out: the terminal asks the broker's
// lists what happened instead of calling it refused.
TEST(CloseKeyTest, CancelAndCloseWithoutAnswerAreCheckedNotReportedAsRefused) {
    // no_answer() marks the timeout as having no reply. The terminal then records one pending
    // check rather than a failure.
    const Error timed_out = Error::http("Operation timed out").no_answer();

    Connected closing;
    closing.app.state.positions = {position("AAPL", "U1")};
    closing.app.selected_position = "U1";
    closing.broker->close_answer = fail(timed_out);
    normal_key(closing.app, press('x'));
    dispatch_key(closing.app, press('y'));
    testing::settle(closing.app);
    ASSERT_FALSE(closing.broker->trading_calls().empty());
    EXPECT_EQ(closing.broker->trading_calls().front(), "close_position(U1, AAPL)");
    EXPECT_EQ(closing.app.status, "No answer for close AAPL — checking…");
    EXPECT_EQ(closing.app.checks.pending.size(), 1u);

    Connected cancelling;
    cancelling.app.orders_focused = true;
    cancelling.app.state.current_account = account("A1");
    cancelling.app.session_orders.emplace("key", order("C1", "1", "WORKING", "t"));
    cancelling.app.selected_order = "key";
    cancelling.broker->cancel_answer = fail(timed_out);
    // Cancelling with the orders table focused sends at once with no confirmation. The request
    // carries the session key, not the chain id.
    normal_key(cancelling.app, press('x'));
    testing::settle(cancelling.app);
    ASSERT_FALSE(cancelling.broker->trading_calls().empty());
    EXPECT_EQ(cancelling.broker->trading_calls().front(), "cancel_order(A1, key)");
    EXPECT_EQ(cancelling.app.status, "No answer for cancel key — checking…");
    EXPECT_EQ(cancelling.app.checks.pending.size(), 1u);
}

TEST(CancelKeyTest, CancelsTheSelectedWorkingOrder) {
    struct Case {
        std::string name;
        Order order;
        std::optional<std::string> current_account;
        std::optional<Error> answer_error;
        std::vector<std::string> calls;
        std::string status;
    };
    // A working order is cancelled with the current account and its session key. A broker error
    // becomes "Cancel error: ...". The status match is case-sensitive, so lower-case "filled"
    // still counts as working.
    std::vector<Case> cases = {
        {"chain id of the current account",
         order("C1", "1", "WORKING", "t"),
         "A1",
         std::nullopt,
         {"cancel_order(A1, key)"},
         "cancel accepted"},
        {"broker refuses",
         order("C1", "1", "WORKING", "t"),
         "A1",
         Error::http("HTTP 404: gone"),
         {"cancel_order(A1, key)"},
         "Cancel error: HTTP error: HTTP 404: gone"},
        {"lower-case status still counts as working",
         order("C1", "1", "filled", "t"),
         "A1",
         std::nullopt,
         {"cancel_order(A1, key)"},
         "cancel accepted"},
    };
    // Each finished status, both spellings of cancelled included, sends nothing and names the
    // status.
    for (const std::string status : {"FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED"}) {
        cases.push_back({"finished " + status,
                         order("C1", "1", status, "t"),
                         "A1",
                         std::nullopt,
                         {},
                         "Order already " + status});
    }
    for (const auto& c : cases) {
        Connected connected;
        connected.app.orders_focused = true;
        if (c.current_account) connected.app.state.current_account = account(*c.current_account);
        connected.app.session_orders.emplace("key", c.order);
        connected.app.selected_order = "key";
        if (c.answer_error) connected.broker->cancel_answer = fail(*c.answer_error);
        normal_key(connected.app, press('x'));
        testing::settle(connected.app);
        EXPECT_EQ(connected.broker->trading_calls(), c.calls) << c.name;
        EXPECT_EQ(connected.app.status, c.status) << c.name;
    }
}

TEST(CancelKeyTest, XCancelsTheOrderShownEvenWhenANewerOneArrivesAbove) {
    Connected connected;
    App& app = connected.app;
    app.orders_focused = true;
    app.session_orders.emplace("A", order("A", "1", "WORKING", "2024-05-01T09:00:00Z"));
    app.session_orders.emplace("B", order("B", "2", "WORKING", "2024-05-01T11:00:00Z"));
    // With no order highlighted, x only reports that nothing is selected.
    normal_key(app, press('x'));
    EXPECT_EQ(app.status, "No order selected — use ↑↓ to select");
    // j from no selection picks row 0, which is B, the newer of the two.
    normal_key(app, press('j'));
    EXPECT_EQ(app.selected_order, "B");
    // C is newer than B and lands above it. x must still cancel B, the order the highlight
    // follows. With no current account set, the account field of the request is empty.
    app.session_orders.emplace("C", order("C", "3", "WORKING", "2024-05-01T12:00:00Z"));
    normal_key(app, press('x'));
    EXPECT_EQ(app.status, "Cancelling B…");
    testing::settle(app);
    EXPECT_EQ(connected.broker->trading_calls(), std::vector<std::string>{"cancel_order(, B)"});
}

TEST(OrderDetailsTest, EnterOnAnOrderShowsWhatTheBrokerSaid) {
    App app;
    app.orders_focused = true;
    Order rejected = order("R1", "9", "REJECTED", "t");
    rejected.rejectReason = "Insufficient funds";
    app.session_orders.emplace("R1", rejected);
    app.selected_order = "R1";
    // Enter on the orders table opens the details of the selected order, keeping its session key
    // in details_order. Esc returns to the normal screen.
    normal_key(app, press(Key::Enter));
    EXPECT_EQ(app.mode, Mode::OrderDetails);
    EXPECT_EQ(app.details_order, "R1");
    dispatch_key(app, press(Key::Esc));
    EXPECT_EQ(app.mode, Mode::Normal);
}

}  // namespace keys_main_screen
}  // namespace
}  // namespace pelbrook::tui
