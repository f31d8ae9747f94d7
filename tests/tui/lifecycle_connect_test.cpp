/*
 * Tests the connection lifecycle driven by keys: c starts a background connect, its answer hands a
 * session to the app, d tears the session down, and q or Ctrl+C quit. A BrokerScript scripts the
 * connector's answer, its errors, a hook that runs before the answer, and the event feed.
 * connect_now, finish_connect, settle and tick move the background work forward. The tests check
 * which App fields each step fills or clears, that a failed or abandoned attempt leaves the app
 * able to connect again, and that streamed events apply in arrival order.
 */
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/recording_broker.hpp"
#include "tui/src/input/keys.hpp"
#include "tui/src/loop/run.hpp"
#include "tui/src/session/connect.hpp"
#include "tui/src/trading/selection.hpp"

namespace pelbrook::tui {
namespace {
namespace lifecycle_connect {

using testing::BrokerScript;
using testing::press;

// paper defaults to true, so an account built from an id alone compares equal to the one in the
// initial state.
Account account(std::string id, std::optional<bool> paper = true) {
    Account a;
    a.id = std::move(id);
    a.paper_money = paper;
    return a;
}

Position position(std::string symbol, double quantity) {
    Position p;
    p.symbol = std::move(symbol);
    p.quantity = quantity;
    return p;
}

Order order(std::optional<std::string> chain_id, std::optional<std::string> order_id, std::string instrument,
            std::string time, std::string status = "WORKING") {
    Order o;
    o.orderChainId = std::move(chain_id);
    o.orderId = std::move(order_id);
    o.instrument = std::move(instrument);
    o.transactionTime = std::move(time);
    o.status = std::move(status);
    return o;
}

class LifecycleTest : public ::testing::Test {
protected:
    testing::TempHome home;
    std::shared_ptr<BrokerScript> script = std::make_shared<BrokerScript>();
};

TEST_F(LifecycleTest, ConnectKeyShowsTheConfiguredBrokerWhileConnecting) {
    // One script serves both iterations; seen_config is compared after each attempt ends, so it
    // holds the config of that iteration's app.
    for (const auto& [type, text] : {std::pair{BrokerType::Dxtrade, "Connecting to dxTrade…"},
                                     std::pair{BrokerType::Ibkr, "Connecting to IBKR…"}}) {
        App app = testing::app_for(script, testing::test_config(type));
        normal_key(app, press('c'));
        EXPECT_TRUE(app.connecting);
        EXPECT_EQ(app.status, text);
        // A second c while the first attempt is pending starts nothing new and gives the same
        // message as when already connected.
        normal_key(app, press('c'));
        EXPECT_EQ(app.status, "Already connected — press d to disconnect");
        // Completing the pending attempt fills seen_config with what the connector received.
        testing::finish_connect(app);
        EXPECT_EQ(script->seen_config, testing::test_config(type));
    }
}

TEST_F(LifecycleTest, SessionHandOverStartsTheStreamAndShowsTheBrokerName) {
    script->broker->name = "ibkr";
    script->initial_state.accounts = {account("A1")};
    script->initial_state.current_account = account("A1");
    App app = testing::app_for(script);
    testing::connect_now(app);
    // The app holds the scripted broker itself as its handle.
    EXPECT_EQ(app.handle, script->broker);
    EXPECT_TRUE(app.event_rx.has_value());
    EXPECT_FALSE(app.connect_rx.has_value());
    EXPECT_FALSE(app.connecting);
    EXPECT_EQ(app.broker_name, "ibkr");
    EXPECT_EQ(app.status, "Connected to ibkr");
    EXPECT_EQ(app.state.current_account, account("A1"));
    EXPECT_TRUE(app.order_logger.has_value());
    EXPECT_TRUE(script->feed->started());
    // The hand-over makes only the broker_name() call; accounts and the current account come from
    // the initial state.
    EXPECT_EQ(script->broker->calls(), std::vector<std::string>{"broker_name()"});
    normal_key(app, press('c'));
    EXPECT_EQ(app.status, "Already connected — press d to disconnect");
}

TEST_F(LifecycleTest, FailedAttemptsLeaveTheProgramReadyToConnectAgain) {
    struct Case {
        std::string name;
        std::function<void(BrokerScript&)> arrange;
        std::string status;
    };
    // The second case throws on the connect thread before it answers, so the app sees the attempt
    // end with no result.
    const std::vector<Case> cases = {
        {"connector error", [](BrokerScript& s) { s.connect_error = Error::login("Invalid credentials"); },
         "Connection failed: login failed: Invalid credentials"},
        {"connect thread dies without an answer",
         [](BrokerScript& s) { s.before_answer = [] { throw std::runtime_error("boom"); }; },
         "Connection thread died"},
    };
    for (const auto& c : cases) {
        auto failing = std::make_shared<BrokerScript>();
        c.arrange(*failing);
        App app = testing::app_for(failing);
        testing::connect_now(app);
        EXPECT_EQ(app.status, c.status) << c.name;
        EXPECT_FALSE(app.connecting) << c.name;
        EXPECT_FALSE(app.connect_rx.has_value()) << c.name;
        EXPECT_EQ(app.handle, nullptr) << c.name;
        // Each failure reset connecting, connect_rx and handle, which is what lets c start a fresh
        // attempt here.
        normal_key(app, press('c'));
        EXPECT_TRUE(app.connecting) << c.name;
        testing::finish_connect(app);
    }
}

TEST_F(LifecycleTest, StreamStartFailureKeepsTheInitialStateButNotTheConnection) {
    script->stream_error = Error::websocket("handshake refused");
    script->initial_state.positions = {position("AAPL", 5)};
    App app = testing::app_for(script);
    testing::connect_now(app);
    EXPECT_EQ(app.status, "Stream failed: WebSocket error: handshake refused");
    EXPECT_EQ(app.handle, nullptr);
    EXPECT_FALSE(app.event_rx.has_value());
    EXPECT_FALSE(app.connecting);
    // The connector's initial state stays on screen even though the stream never started and the
    // handle was dropped.
    EXPECT_EQ(app.state.positions, std::vector<Position>{position("AAPL", 5)});
    normal_key(app, press('r'));
    // With no handle, r reports not connected.
    EXPECT_EQ(app.status, "Not connected");
    normal_key(app, press('c'));
    EXPECT_TRUE(app.connecting);
    testing::finish_connect(app);
}

TEST_F(LifecycleTest, DisconnectWhileConnectingDiscardsTheLateSession) {
    std::promise<void> release;
    auto released = release.get_future().share();
    // The hook holds a copy of the shared_future and blocks the connect thread until release is
    // set, so d arrives while the attempt is still pending.
    script->before_answer = [released] { released.wait(); };
    script->initial_state.positions = {position("LATE", 1)};
    App app = testing::app_for(script);
    normal_key(app, press('c'));
    normal_key(app, press('d'));
    EXPECT_EQ(app.status, "Disconnected");
    EXPECT_FALSE(app.connecting);
    EXPECT_FALSE(app.connect_rx.has_value());
    // Releasing only after d makes the session answer late, after the app has stopped listening
    // for it.
    release.set_value();
    // The attempt's session goes nowhere and is dropped with its streamer never started.
    script->feed->wait_dropped_unstarted();
    // This tick must not pick up LATE or a handle from the abandoned attempt.
    tick(app);
    EXPECT_EQ(app.handle, nullptr);
    EXPECT_TRUE(app.state.positions.empty());
    EXPECT_EQ(app.status, "Disconnected");
    EXPECT_FALSE(script->feed->started());
}

TEST_F(LifecycleTest, DisconnectResetsTheFrontEnd) {
    script->initial_state.accounts = {account("A1"), account("A2")};
    script->initial_state.current_account = account("A1");
    script->initial_state.positions = {position("AAPL", 5)};
    script->initial_state.orders = {order("C1", "1", "AAPL", "2024-05-01T14:03:07Z")};
    App app = testing::app_for(script);
    testing::connect_now(app);
    // Selection, focus, account index, order entry and mode are all set, so the checks below can
    // tell what disconnect clears from what it keeps.
    app.selected_position = position_id(app.state.positions[0]);
    testing::settle(app);
    app.orders_focused = true;
    app.account_index = 1;
    app.order_entry.symbol = "MSFT";
    app.mode = Mode::OrderEntry;
    // These asserts make sure the state to be cleared is non-empty, so the later checks do not
    // pass on defaults.
    ASSERT_FALSE(app.session_orders.empty());
    ASSERT_TRUE(app.active_symbol.has_value());

    do_disconnect(app);
    // disconnect() is the last call the broker recorded.
    EXPECT_EQ(script->broker->calls().back(), "disconnect()");
    EXPECT_EQ(app.handle, nullptr);
    EXPECT_FALSE(app.order_logger.has_value());
    EXPECT_FALSE(app.event_rx.has_value());
    EXPECT_TRUE(app.broker_name.empty());
    EXPECT_TRUE(app.state.accounts.empty());
    EXPECT_FALSE(app.state.current_account.has_value());
    EXPECT_TRUE(app.state.positions.empty());
    EXPECT_TRUE(app.state.orders.empty());
    EXPECT_TRUE(app.session_orders.empty());
    EXPECT_EQ(app.positions_table, term::TableState{});
    EXPECT_EQ(app.orders_table, term::TableState{});
    EXPECT_EQ(app.order_entry, OrderEntry{});
    EXPECT_FALSE(app.active_symbol.has_value());
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_EQ(app.status, "Disconnected");
    // Focus and account index survive the disconnect, while everything tied to the session returns
    // to its default.
    EXPECT_TRUE(app.orders_focused);
    EXPECT_EQ(app.account_index, 1u);
    // The stream's channel is gone: the connector's next send fails, its signal to stop.
    EXPECT_FALSE(script->feed->push(event::Idle{}));
    // A second d with no session reports not connected.
    normal_key(app, press('d'));
    EXPECT_EQ(app.status, "Not connected");
}

TEST_F(LifecycleTest, QAndCtrlCQuitButCtrlQIsNotQ) {
    App app = testing::app_for(script);
    // A true result from normal_key means quit.
    EXPECT_TRUE(normal_key(app, press('q')));
    EXPECT_TRUE(normal_key(app, press('c', term::KeyModifiers::Ctrl)));
    // Modifiers count here: Ctrl+q and Shift+Q are not plain q and do not quit.
    EXPECT_FALSE(normal_key(app, press('q', term::KeyModifiers::Ctrl)));
    EXPECT_FALSE(normal_key(app, press('Q', term::KeyModifiers::Shift)));
}

TEST_F(LifecycleTest, EventsAreAppliedInArrivalOrderBeforeTheNextDraw) {
    script->initial_state.accounts = {account("A1")};
    script->initial_state.current_account = account("A1");
    App app = testing::app_for(script);
    testing::connect_now(app);
    // The two AAPL quotes carry different fields: the first has bid and ask, the second only last.
    PriceQuote first;
    first.symbol = "AAPL";
    first.bid = 99.5;
    first.ask = 99.6;
    PriceQuote second;
    second.symbol = "AAPL";
    second.last = 99.55;
    ASSERT_TRUE(script->feed->push(event::PriceUpdate{first}));
    ASSERT_TRUE(script->feed->push(event::Positions{"A1", {position("AAPL", 3)}}));
    ASSERT_TRUE(script->feed->push(event::PriceUpdate{second}));
    ASSERT_TRUE(script->feed->push(event::Orders{"A1", {order("C1", "1", "AAPL", "2024-05-01T14:03:07Z")}}));
    // One tick applies all four events. The second update's missing bid and ask leave the first
    // update's values in place, so the quote ends up with fields from both.
    tick(app);
    const PriceQuote& quote = app.state.quotes.at("AAPL");
    EXPECT_EQ(quote.bid, 99.5);
    EXPECT_EQ(quote.ask, 99.6);
    EXPECT_EQ(quote.last, 99.55);
    EXPECT_EQ(app.state.positions, std::vector<Position>{position("AAPL", 3)});
    EXPECT_EQ(app.session_orders.count("C1"), 1u);
    // A closed stream ends the draining quietly and keeps what was shown.
    script->feed->close();
    // Closing the feed does not disconnect: the handle and the tables stay as they were.
    tick(app);
    EXPECT_EQ(app.state.positions.size(), 1u);
    EXPECT_EQ(app.handle, script->broker);
}

}  // namespace lifecycle_connect
}  // namespace
}  // namespace pelbrook::tui
