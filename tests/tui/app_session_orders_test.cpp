#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/recording_broker.hpp"
#include "tui/src/app.hpp"
#include "tui/src/run.hpp"

namespace pelbrook::tui {
namespace {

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

Position position(std::optional<std::string> symbol) {
    Position p;
    p.symbol = std::move(symbol);
    p.quantity = 1;
    return p;
}

std::vector<std::string> keys_of(const SessionOrders& orders) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : orders) keys.push_back(key);
    return keys;
}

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

    app.state.orders.clear();
    app.sync_session_orders();
    EXPECT_EQ(app.session_orders.size(), 2u);
}

TEST(SessionOrdersTest, OrderKeyPrefersAPresentChainIdEvenWhenEmpty) {
    EXPECT_EQ(order_key(order("C1", "1")), "C1");
    EXPECT_EQ(order_key(order(std::nullopt, "1")), "1");
    EXPECT_EQ(order_key(order("", "1")), "");
    EXPECT_EQ(order_key(order(std::nullopt, std::nullopt)), std::nullopt);
}

TEST(SelectionTest, SelectionsFollowShrinkingLists) {
    struct Case {
        std::string name;
        std::size_t positions;
        std::optional<std::size_t> selected;
        std::size_t offset;
        term::TableState expected;
    };
    const Case cases[] = {
        {"selection inside the list stays", 3, 1, 0, {1, 0}},
        {"selected last row removed moves to the new last row", 2, 2, 1, {1, 1}},
        {"far beyond the end", 2, 9, 5, {1, 5}},
        {"every row removed clears the selection and scroll", 0, 2, 1, {std::nullopt, 0}},
        {"no selection stays none", 0, std::nullopt, 0, {std::nullopt, 0}},
    };
    for (const auto& c : cases) {
        App app;
        app.state.positions.assign(c.positions, position("AAPL"));
        app.positions_table.selected = c.selected;
        app.positions_table.offset = c.offset;
        for (std::size_t i = 0; i < c.positions; ++i) {
            app.session_orders.emplace(std::to_string(i), order(std::to_string(i), std::nullopt));
        }
        app.orders_table.selected = c.selected;
        app.orders_table.offset = c.offset;
        tick(app);
        EXPECT_EQ(app.positions_table, c.expected) << c.name;
        EXPECT_EQ(app.orders_table, c.expected) << c.name;
    }
}

TEST(SelectionTest, AccountIndexStaysOnAnAccount) {
    App app;
    app.account_index = 5;
    tick(app);
    EXPECT_EQ(app.account_index, 5u);  // with no accounts there is nothing to clamp to
    app.state.accounts.resize(3);
    tick(app);
    EXPECT_EQ(app.account_index, 2u);
}

TEST(ActiveSymbolTest, FollowsTheSelectedRowAndSubscribesItsQuotesOnce) {
    auto broker = std::make_shared<testing::RecordingBroker>();
    App app;
    app.handle = broker;
    app.state.positions = {position("AAPL"), position(std::nullopt), position("MSFT")};
    app.session_orders.emplace("C1", order("C1", "1", "WORKING", "EURUSD", "2024-05-01T10:00:00Z"));
    app.session_orders.emplace("C2", order("C2", "2", "WORKING", "GBPUSD", "2024-05-01T11:00:00Z"));

    struct Step {
        std::string name;
        bool orders_focused;
        std::optional<std::size_t> positions_row;
        std::optional<std::size_t> orders_row;
        std::optional<std::string> active;
    };
    const Step steps[] = {
        {"nothing selected: no symbol yet", false, std::nullopt, std::nullopt, std::nullopt},
        {"a position's symbol", false, 0, std::nullopt, "AAPL"},
        {"a position without a symbol keeps the last one", false, 1, std::nullopt, "AAPL"},
        {"another position", false, 2, std::nullopt, "MSFT"},
        {"orders focused without a selection keeps it", true, 2, std::nullopt, "MSFT"},
        {"the newest order comes first", true, 2, 0, "GBPUSD"},
        {"the older order", true, 2, 1, "EURUSD"},
    };
    for (const auto& step : steps) {
        app.orders_focused = step.orders_focused;
        app.positions_table.selected = step.positions_row;
        app.orders_table.selected = step.orders_row;
        tick(app);
        tick(app);
        EXPECT_EQ(app.active_symbol, step.active) << step.name;
    }
    EXPECT_EQ(broker->calls(),
              (std::vector<std::string>{"subscribe_quotes(AAPL)", "subscribe_quotes(MSFT)",
                                        "subscribe_quotes(GBPUSD)", "subscribe_quotes(EURUSD)"}));
}

TEST(ActiveSymbolTest, WithoutAConnectionTheSymbolStillChanges) {
    App app;
    app.state.positions = {position("AAPL")};
    app.positions_table.select(0);
    tick(app);
    EXPECT_EQ(app.active_symbol, "AAPL");
}

}  // namespace
}  // namespace pelbrook::tui
