#include <gtest/gtest.h>

#include "tests/support/order_requests.hpp"

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/src/ibkr/streamer.hpp"
#include "tests/core/ibkr/connect_test_support.hpp"

namespace {

using namespace ibkr_test;
using namespace std::chrono_literals;
namespace ibkr = pelbrook::ibkr;
namespace sim = pelbrook::sim;
namespace event = pelbrook::event;
using pelbrook::BrokerEvent;
using pelbrook::EventReceiver;

class IbkrStreamerTest : public IbkrSimTest {
protected:
    // Connects and starts the live threads.
    void start(std::chrono::milliseconds poll_interval) {
        ibkr::ConnectOptions options;
        options.poll_interval = poll_interval;
        auto session = ibkr::connect(config(), options);
        ASSERT_TRUE(session) << session.error().display();
        handle = std::dynamic_pointer_cast<ibkr::IbkrHandle>(session->handle);
        ASSERT_TRUE(handle);
        auto events = pelbrook::start_streamer(std::move(session->streamer));
        ASSERT_TRUE(events) << events.error().display();
        rx.emplace(std::move(*events));
    }

    void TearDown() override {
        if (handle) handle->disconnect();
    }

    // The next event of type E that `accept` takes; the events passed over go to `skipped`.
    template <typename E, typename Accept>
    std::optional<E> next_event(Accept accept, std::vector<BrokerEvent>* skipped = nullptr) {
        auto until = std::chrono::steady_clock::now() + long_wait;
        while (std::chrono::steady_clock::now() < until) {
            auto got = rx->recv_for(100ms);
            if (got.status == pelbrook::RecvStatus::Closed) return std::nullopt;
            if (got.status != pelbrook::RecvStatus::Value) continue;
            if (auto* e = std::get_if<E>(&*got.value); e && accept(*e)) return std::move(*e);
            if (skipped) skipped->push_back(std::move(*got.value));
        }
        return std::nullopt;
    }
    template <typename E>
    std::optional<E> next_event() {
        return next_event<E>([](const E&) { return true; });
    }

    // Reads until every thread has ended and the channel is closed; false if it stays open.
    bool channel_closes() {
        auto until = std::chrono::steady_clock::now() + long_wait;
        while (std::chrono::steady_clock::now() < until) {
            if (rx->recv_for(100ms).status == pelbrook::RecvStatus::Closed) return true;
        }
        return false;
    }

    std::shared_ptr<ibkr::IbkrHandle> handle;
    std::optional<EventReceiver> rx;
};

tws::PnL pnl(std::optional<double> daily, std::optional<double> unrealized, std::optional<double> realized) {
    tws::PnL p;
    p.daily_pnl = daily;
    p.unrealized_pnl = unrealized;
    p.realized_pnl = realized;
    return p;
}

TEST_F(IbkrStreamerTest, PollsSendTheFullListAlsoWhenEmpty) {
    sim->set_positions({position_row("DU123", 42, "AAPL", 100, 150), position_row("DU9", 43, "MSFT", 1, 1)});
    start(20ms);
    auto first = next_event<event::Positions>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->account_id, "DU123");
    ASSERT_EQ(first->positions.size(), 1u);
    EXPECT_EQ(first->positions[0].uid, "DU123-42");

    sim->set_positions({});
    auto empty = next_event<event::Positions>([](const auto& e) { return e.positions.empty(); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->account_id, "DU123");
}

TEST_F(IbkrStreamerTest, FirstPollWaitsOneIntervalAndShutdownDoesNotWaitForIt) {
    sim->set_pnl(pnl(1, 2, 3));
    start(std::chrono::hours(1));
    std::vector<BrokerEvent> before;
    ASSERT_TRUE(next_event<event::AccountMetrics>([](const auto&) { return true; }, &before));
    for (const auto& e : before) EXPECT_FALSE(std::holds_alternative<event::Positions>(e));
    testing::internal::CaptureStderr();
    handle->disconnect();
    bool closed = channel_closes();
    std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(closed);
    for (const char* line : {"[ibkr] position polling thread exited\n", "[ibkr] order stream thread exited\n",
                             "[ibkr] P&L stream thread exited\n"}) {
        EXPECT_NE(lines.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(server_sees_no_connection());
}

TEST_F(IbkrStreamerTest, OrderStatusBeforeItsOpenOrderIsHeldUntilTheOpenOrderArrives) {
    start(std::chrono::hours(1));
    sim->send_raw(sim::encode_order_status(order_status(5, "Submitted", 2, 8, 101.5)));
    sim->send_raw(sim::encode_open_order(open_order(5, "DU123", "PreSubmitted")));
    auto first = next_event<event::Orders>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->account_id, "DU123");
    ASSERT_EQ(first->orders.size(), 1u);
    EXPECT_EQ(first->orders[0].orderId, "5");
    EXPECT_EQ(first->orders[0].status, "WORKING");
    EXPECT_EQ(first->orders[0].filledQuantity, 2);
    EXPECT_EQ(first->orders[0].averagePrice, 101.5);

    // A second open order for the same id, then a status for it: one event each.
    auto changed = open_order(5, "DU123", "Submitted");
    changed.order.lmt_price = 149;
    sim->send_raw(sim::encode_open_order(changed));
    sim->send_raw(sim::encode_order_status(order_status(5, "Filled", 10, 0, 149)));
    auto second = next_event<event::Orders>();
    auto third = next_event<event::Orders>();
    ASSERT_TRUE(second && third);
    ASSERT_EQ(second->orders.size(), 1u);
    EXPECT_EQ(second->orders[0].limitPrice, 149);
    EXPECT_EQ(second->orders[0].filledQuantity, 2);
    ASSERT_EQ(third->orders.size(), 1u);
    EXPECT_EQ(third->orders[0].status, "FILLED");
    EXPECT_EQ(third->orders[0].limitPrice, 149);
    EXPECT_EQ(third->orders[0].filledQuantity, 10);
}

TEST_F(IbkrStreamerTest, PlacedOrderArrivesAsOneEventPerChange) {
    start(std::chrono::hours(1));
    ASSERT_TRUE(handle->place_order(pelbrook::testing::limit("AAPL", pelbrook::Side::Buy, "10", "150")));
    std::vector<std::string> statuses;
    std::string order_id;
    while (statuses.size() < 4) {
        auto orders = next_event<event::Orders>();
        ASSERT_TRUE(orders);
        EXPECT_EQ(orders->account_id, "DU123");
        ASSERT_EQ(orders->orders.size(), 1u);
        order_id = orders->orders[0].orderId.value_or("");
        EXPECT_EQ(orders->orders[0].orderChainId, order_id);
        statuses.push_back(orders->orders[0].status.value_or(""));
    }
    // The second open order still carries the PreSubmitted status record seen before it.
    EXPECT_EQ(statuses, (std::vector<std::string>{"PENDING", "PENDING", "PENDING", "WORKING"}));
    EXPECT_EQ(handle->cancel_order("DU123", order_id).value(), "Order " + order_id + " cancelled");
    auto cancelled =
        next_event<event::Orders>([](const auto& e) { return e.orders.at(0).status == "CANCELLED"; });
    ASSERT_TRUE(cancelled);
}

TEST_F(IbkrStreamerTest, PnlRecordsOverlayTheSummary) {
    sim->set_account_summary({summary_row("DU123", "NetLiquidation", "1000"),
                              summary_row("DU123", "RealizedPnL", "77"),
                              summary_row("DU123", "UnrealizedPnL", "66")});
    sim->set_pnl(pnl(12.5, std::nullopt, std::nullopt));
    start(std::chrono::hours(1));
    auto metrics = next_event<event::AccountMetrics>();
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->account_id, "DU123");
    EXPECT_EQ(metrics->metrics.netLiquidation, 1000);
    EXPECT_EQ(metrics->metrics.dayNetPl, 12.5);
    EXPECT_EQ(metrics->metrics.dayClosedPl, 0.0);  // absent realized P&L reads as 0
    EXPECT_FALSE(metrics->metrics.openPl);
    EXPECT_FALSE(metrics->metrics.settledFunds);
    EXPECT_FALSE(metrics->metrics.dayOpenPl);

    sim->set_account_summary({});
    sim->push_pnl(pnl(-3, 4, 5));
    auto bare = next_event<event::AccountMetrics>();
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->metrics.netLiquidation);
    EXPECT_EQ(bare->metrics.dayNetPl, -3);
    EXPECT_EQ(bare->metrics.openPl, 4);
    EXPECT_EQ(bare->metrics.dayClosedPl, 5);
}

TEST_F(IbkrStreamerTest, AccountSwitchMovesPollsAndOrdersButNotPnl) {
    sim->set_managed_accounts("DU123,DU2");
    sim->set_positions({position_row("DU2", 43, "MSFT", 5, 300)});
    sim->set_pnl(pnl(1, 1, 1));
    start(20ms);
    // The P&L thread has taken its account once it has sent its first metrics.
    auto first_metrics = next_event<event::AccountMetrics>();
    ASSERT_TRUE(first_metrics);
    EXPECT_EQ(first_metrics->account_id, "DU123");
    ASSERT_TRUE(handle->switch_account("DU2"));
    auto positions = next_event<event::Positions>([](const auto& e) { return e.account_id == "DU2"; });
    ASSERT_TRUE(positions);
    ASSERT_EQ(positions->positions.size(), 1u);
    EXPECT_EQ(positions->positions[0].symbol, "MSFT");

    sim->send_raw(sim::encode_open_order(open_order(8, "DU2", "Submitted")));
    auto orders = next_event<event::Orders>();
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->account_id, "DU2");

    sim->push_pnl(pnl(1, 1, 1));
    auto metrics = next_event<event::AccountMetrics>();
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->account_id, "DU123");
}

TEST_F(IbkrStreamerTest, ConnectivityNoticesBecomeLinkStates) {
    struct Case {
        int code;
        event::ConnectionState state;
    };
    const std::vector<Case> cases = {
        {1100, {event::Link::Stale, "TWS lost its link to IB: data stale", false}},
        {1101, {event::Link::Up, "TWS link restored, data lost", true}},
        {1102, {event::Link::Up, "TWS link restored", false}},
        {1300, {event::Link::Down, "TWS socket port reset", false}},
    };
    start(60s);
    for (const auto& c : cases) {
        sim->send_notice(-1, c.code, "connectivity");
        auto state = next_event<event::ConnectionState>();
        ASSERT_TRUE(state) << c.code;
        EXPECT_EQ(*state, c.state) << c.code;
    }
}

TEST_F(IbkrStreamerTest, OwnShutdownIsNotALostLink) {
    start(20ms);
    handle->disconnect();
    std::vector<BrokerEvent> seen;
    EXPECT_FALSE(next_event<event::ConnectionState>([](const auto&) { return true; }, &seen));
}

// The server hanging up and the server sending something undecodable end the session alike.
struct SessionEnd {
    std::string name;
    std::function<void(sim::TwsSim&)> end;
};

class IbkrSessionEnd : public IbkrStreamerTest, public testing::WithParamInterface<SessionEnd> {};

TEST_P(IbkrSessionEnd, ReportsTheLinkDownEndsEveryThreadAndLaterRequestsFail) {
    start(20ms);
    GetParam().end(*sim);
    auto down = next_event<event::ConnectionState>();
    ASSERT_TRUE(down);
    EXPECT_EQ(down->link, event::Link::Down);
    EXPECT_TRUE(channel_closes());
    auto positions = handle->get_positions();
    ASSERT_FALSE(positions);
    EXPECT_EQ(positions.error(), pelbrook::Error::config("Failed to fetch positions: not connected to TWS/Gateway"));
}

INSTANTIATE_TEST_SUITE_P(
    ByTheServer, IbkrSessionEnd,
    testing::Values(SessionEnd{"ClosingTheConnection", [](sim::TwsSim& s) { s.drop_connections(); }},
                    SessionEnd{"SendingAMalformedMessage",
                               [](sim::TwsSim& s) { s.send_raw(sim::frame_fields({"3", "seventeen"})); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
