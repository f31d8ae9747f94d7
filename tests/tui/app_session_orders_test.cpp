/*
 * Tests how the app keeps orders for the session, keeps position and account selections valid, and
 * picks and subscribes the active symbol. Each test fills App by hand and calls tick, which the
 * tests expect to place selections, clamp account_index, choose the active symbol and ask for
 * quotes through a BrokerWorker over a recording broker. settle runs before broker calls are
 * compared.
 */
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/recording_broker.hpp"
#include "tui/src/app/app.hpp"
#include "tui/src/loop/run.hpp"
#include "tui/src/session/link.hpp"
#include "tui/src/trading/commands.hpp"
#include "tui/src/trading/selection.hpp"

namespace pelbrook::tui {
namespace {
namespace app_session_orders {

// Builds an order with optional chain and order ids, the two candidate keys for session_orders;
// status, instrument and time default to a working AAPL order.
Order order(std::optional<std::string> chain_id, std::optional<std::string> order_id,
            std::string status = "WORKING", std::string instrument = "AAPL",
            std::string time = "2024-05-01T14:00:00Z") {
    Order o;
    o.orderChainId = std::move(chain_id);
    o.orderId = std::move(order_id);
    o.status = std::move(status);
    o.instrument = std::move(instrument);
    o.transactionTime = std::move(time);
    return o;
}

// Builds a one-unit position; uid is what selected_position names, symbol is what gets quoted.
Position position(std::optional<std::string> symbol, std::optional<std::string> uid = std::nullopt) {
    Position p;
    p.symbol = std::move(symbol);
    p.uid = std::move(uid);
    p.quantity = 1;
    return p;
}

// Collects the keys in the map's iteration order, which the expectations give as 2 before C1.
std::vector<std::string> keys_of(const SessionOrders& orders) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : orders) keys.push_back(key);
    return keys;
}

// Five orders go in but only two keys come out: C1 by its chain id and 2 by its order id; no ids,
// an empty chain id and an empty order id give none.
TEST(SessionOrdersTest, KeepsEveryKeyedOrderSeenDuringTheConnection) {
    App app;
    app.state.orders = {order("C1", "1"), order(std::nullopt, "2"), order(std::nullopt, std::nullopt),
                        order("", "3"), order(std::nullopt, "")};
    app.sync_session_orders();
    // The chain id wins over the order id; orders without a usable key are never kept.
    EXPECT_EQ(keys_of(app.session_orders), (std::vector<std::string>{"2", "C1"}));

    // An update carrying only the changed order neither hides the others nor duplicates it.
    app.state.orders = {order("C1", "1", "FILLED")};
    app.sync_session_orders();
    EXPECT_EQ(keys_of(app.session_orders), (std::vector<std::string>{"2", "C1"}));
    EXPECT_EQ(app.session_orders.at("C1").status, "FILLED");

    // An update with no orders removes nothing from session_orders.
    app.state.orders.clear();
    app.sync_session_orders();
    EXPECT_EQ(app.session_orders.size(), 2u);
}

// An empty chain id still wins over order id 1, giving the empty key that sync_session_orders
// skips.
TEST(SessionOrdersTest, OrderKeyPrefersAPresentChainIdEvenWhenEmpty) {
    EXPECT_EQ(order_key(order("C1", "1")), "C1");
    EXPECT_EQ(order_key(order(std::nullopt, "1")), "1");
    EXPECT_EQ(order_key(order("", "1")), "");
    EXPECT_EQ(order_key(order(std::nullopt, std::nullopt)), std::nullopt);
}

// The selection follows the uid in selected_position: removing AAPL moves MSFT from row 1 to row
// 0, and removing MSFT leaves no row.
TEST(SelectionTest, ASelectedPositionThatGoesAwayLeavesNothingSelected) {
    App app;
    app.state.positions = {position("AAPL", "U0"), position("MSFT", "U1"), position("TSLA", "U2")};
    app.selected_position = "U1";
    // tick turns the selected uid U1 into row index 1.
    tick(app);
    EXPECT_EQ(app.positions_table.selected, 1u);
    // The row above closes: the highlight moves up with MSFT instead of landing on TSLA.
    app.state.positions.erase(app.state.positions.begin());
    tick(app);
    EXPECT_EQ(app.positions_table.selected, 0u);
    // MSFT closes: nothing is selected, so x cannot act on a row the trader did not pick.
    app.state.positions.erase(app.state.positions.begin());
    tick(app);
    EXPECT_EQ(app.positions_table.selected, std::nullopt);
    EXPECT_EQ(selected_position(app), nullptr);
}

// Index 5 with three accounts becomes 2, the last index.
TEST(SelectionTest, AccountIndexStaysOnAnAccount) {
    App app;
    app.account_index = 5;
    tick(app);
    EXPECT_EQ(app.account_index, 5u);  // with no accounts there is nothing to clamp to
    app.state.accounts.resize(3);
    tick(app);
    EXPECT_EQ(app.account_index, 2u);
}

// The active symbol comes from the selected order while orders are focused and one is selected,
// otherwise from the selected position; a missing selection or symbol leaves the previous one, so
// the first step has none.
TEST(ActiveSymbolTest, FollowsTheSelectedRowAndSubscribesItsQuotesOnce) {
    auto broker = std::make_shared<testing::RecordingBroker>();
    App app;
    app.handle = broker;
    app.worker = std::make_unique<BrokerWorker>(broker);
    app.state.positions = {position("AAPL", "U0"), position(std::nullopt, "U1"), position("MSFT", "U2")};
    app.session_orders.emplace("C1", order("C1", "1", "WORKING", "EURUSD", "2024-05-01T10:00:00Z"));
    app.session_orders.emplace("C2", order("C2", "2", "WORKING", "GBPUSD", "2024-05-01T11:00:00Z"));

    struct Step {
        std::string name;
        bool orders_focused;
        std::optional<std::string> position;
        std::optional<std::string> order;
        std::optional<std::string> active;
    };
    const Step steps[] = {
        {"nothing selected: no symbol yet", false, std::nullopt, std::nullopt, std::nullopt},
        {"a position's symbol", false, "U0", std::nullopt, "AAPL"},
        {"a position without a symbol keeps the last one", false, "U1", std::nullopt, "AAPL"},
        {"another position", false, "U2", std::nullopt, "MSFT"},
        {"orders focused without a selection keeps it", true, "U2", std::nullopt, "MSFT"},
        {"an order's symbol", true, "U2", "C2", "GBPUSD"},
        {"another order", true, "U2", "C1", "EURUSD"},
    };
    for (const auto& step : steps) {
        app.orders_focused = step.orders_focused;
        app.selected_position = step.position;
        app.selected_order = step.order;
        tick(app);
        tick(app);
        EXPECT_EQ(app.active_symbol, step.active) << step.name;
    }
    testing::settle(app);
    // The positions' symbols are asked for at once (their rows show prices); the orders' as they
    // become active.
    EXPECT_EQ(broker->calls(), (std::vector<std::string>{"subscribe_quotes(AAPL, MSFT)", "subscribe_quotes(GBPUSD)",
                                                         "subscribe_quotes(EURUSD)"}));
}

// An app connected to a recording broker, and the quote subscriptions each step of it makes.
struct QuoteSteps {
    struct Step {
        std::string name;
        std::function<void()> change;
        std::vector<std::string> asked;
    };
    std::shared_ptr<testing::RecordingBroker> broker = std::make_shared<testing::RecordingBroker>();
    App app;

    explicit QuoteSteps(bool many_lines) {
        // False gives the broker of the one-quote-line test below, true that of the test with many
        // lines.
        broker->many_quote_lines = many_lines;
        app.handle = broker;
        app.worker = std::make_unique<BrokerWorker>(broker);
    }
    // Each step's change runs, then one tick and settle, and the broker calls must equal asked
    // exactly; the list is then cleared so each step sees only its own calls.
    void run(const std::vector<Step>& steps) {
        for (const auto& step : steps) {
            step.change();
            tick(app);
            testing::settle(app);
            EXPECT_EQ(broker->calls(), step.asked) << step.name;
            broker->clear_calls();
        }
    }
};

// With one quote line only the active symbol is asked for, again each time it changes; while the
// order dialog is open its symbol holds the line, and on close the screen's symbol is asked for
// again.
TEST(ActiveSymbolTest, ABrokerWithOneQuoteLineFollowsTheSymbolOnScreen) {
    QuoteSteps t(false);
    App& app = t.app;
    app.state.positions = {position("AAPL", "U0"), position("MSFT", "U1")};
    app.selected_position = "U1";
    t.run({
        {"the symbol on screen only", [] {}, {"subscribe_quotes(MSFT)"}},
        {"nothing new: nothing asked", [] {}, {}},
        {"another row: its symbol", [&] { app.selected_position = "U0"; }, {"subscribe_quotes(AAPL)"}},
        {"the order dialog takes the line for its symbol",
         [&] {
             app.mode = Mode::OrderEntry;
             // The order dialog's own subscription request for TSLA.
             post_subscribe(app, "TSLA");
         },
         {"subscribe_quotes(TSLA)"}},
        {"and keeps it while open", [] {}, {}},
        {"closed, the line goes back to the screen's symbol", [&] { app.mode = Mode::Normal; },
         {"subscribe_quotes(AAPL)"}},
    });
    // Only the streamed symbol's quotes value a position.
    EXPECT_EQ(app.quoted_symbols, (std::set<std::string>{"AAPL"}));
}

// With many lines each symbol is asked for once: MSFT first as active, then AAPL once despite two
// AAPL rows; a link back up whose last field is true asks for all three again, one with false asks
// for nothing.
TEST(ActiveSymbolTest, QuotesOnScreenAreAskedOncePerSubscriptionLife) {
    QuoteSteps t(true);
    App& app = t.app;
    app.state.positions = {position("AAPL", "U0"), position("MSFT", "U1"), position("AAPL", "U2")};
    app.selected_position = "U1";
    t.run({
        {"the active symbol first, then each position's once", [] {}, {"subscribe_quotes(MSFT, AAPL)"}},
        {"nothing new: nothing asked", [] {}, {}},
        {"a new position's symbol alone",
         [&] { app.state.positions.push_back(position("TSLA", "U3")); },
         {"subscribe_quotes(TSLA)"}},
        {"selecting a symbol already asked for", [&] { app.selected_position = "U0"; }, {}},
        {"a link back without its subscriptions: all again",
         [&] { on_link_state(app, event::ConnectionState{event::Link::Up, "", true}, LinkClock::now()); },
         {"subscribe_quotes(AAPL, MSFT, TSLA)"}},
        {"a link back with them: nothing",
         [&] { on_link_state(app, event::ConnectionState{event::Link::Up, "", false}, LinkClock::now()); },
         {}},
    });
}

// The active symbol is set even with no handle or worker; only the subscriptions need a broker.
TEST(ActiveSymbolTest, WithoutAConnectionTheSymbolStillChanges) {
    App app;
    app.state.positions = {position("AAPL", "U0")};
    app.selected_position = "U0";
    tick(app);
    EXPECT_EQ(app.active_symbol, "AAPL");
}

}  // namespace app_session_orders
}  // namespace
}  // namespace pelbrook::tui
