/*
 * Tests the IBKR streamer threads end to end. Each test connects to the simulated TWS, starts the
 * streamer and reads BrokerEvents from the receiver, while the simulator is scripted in advance or
 * sends raw frames mid-test. start must be called first, because it fills in handle, rx and
 * own_id, which the helpers and tests then read; TearDown disconnects whatever handle is set.
 * next_event scans the receiver for an event of one type that passes a filter, whole_quote merges
 * partial quote updates into one quote, and requests_with pulls recorded requests out of the
 * simulator by message id. The tests cover position polling, how order events are ordered and
 * keyed, account metrics, account switching, link states, quotes and the end of a session.
 */
#include <gtest/gtest.h>

#include "tests/support/order_requests.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/src/ibkr/streamer.hpp"
#include "sim/tws/quote_lines.hpp"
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
        // Tests that must see no poll events pass an hour; 20ms makes polls come quickly.
        ibkr::ConnectOptions options;
        options.poll_interval = poll_interval;
        auto session = ibkr::connect(config(), options);
        ASSERT_TRUE(session) << session.error().display();
        // The session returns a generic handle; the cast gives access to client(), and the
        // assertion fails if the handle is of another type.
        handle = std::dynamic_pointer_cast<ibkr::IbkrHandle>(session->handle);
        ASSERT_TRUE(handle);
        auto events = pelbrook::start_streamer(std::move(session->streamer));
        ASSERT_TRUE(events) << events.error().display();
        rx.emplace(std::move(*events));
        // The client id of this connection; tests stamp it on orders to mark them as placed by
        // this session.
        own_id = (*handle->client())->client_id();
    }

    void TearDown() override {
        // Only runs if start got as far as setting the handle.
        if (handle) handle->disconnect();
    }

    // The next event of type E that `accept` takes; the events passed over go to `skipped`.
    template <typename E, typename Accept>
    std::optional<E> next_event(Accept accept, std::vector<BrokerEvent>* skipped = nullptr) {
        // One deadline covers the whole search, not each event.
        auto until = std::chrono::steady_clock::now() + long_wait;
        while (std::chrono::steady_clock::now() < until) {
            // Short receive timeouts let the loop recheck the deadline.
            auto got = rx->recv_for(100ms);
            // A closed channel ends the search at once with no event.
            if (got.status == pelbrook::RecvStatus::Closed) return std::nullopt;
            if (got.status != pelbrook::RecvStatus::Value) continue;
            // An event of type E that the filter rejects falls through and is kept in skipped,
            // together with events of other types.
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
        // Closed is reported only once every thread has ended; any values still queued are read
        // and dropped.
        auto until = std::chrono::steady_clock::now() + long_wait;
        while (std::chrono::steady_clock::now() < until) {
            if (rx->recv_for(100ms).status == pelbrook::RecvStatus::Closed) return true;
        }
        return false;
    }

    // Quote changes of `symbol` merged until bid, ask and last are all known.
    std::optional<pelbrook::PriceQuote> whole_quote(const std::string& symbol) {
        // Starts with every field unset; each update fills only the fields it carries, so bid
        // 189.9, then ask 190.1, then last 190.0 take three events. delayed keeps the last value
        // seen. Returns nullopt if any wait times out.
        pelbrook::PriceQuote merged;
        while (!(merged.bid && merged.ask && merged.last)) {
            auto next =
                next_event<event::PriceUpdate>([&](const auto& e) { return e.quote.symbol == symbol; });
            if (!next) return std::nullopt;
            const auto& q = next->quote;
            if (q.bid) merged.bid = q.bid;
            if (q.ask) merged.ask = q.ask;
            if (q.last) merged.last = q.last;
            if (q.delayed) merged.delayed = q.delayed;
        }
        return merged;
    }

    // Returns the fields of every recorded request with this message id, in recorded order.
    std::vector<std::vector<std::string>> requests_with(int msg_id) const {
        std::vector<std::vector<std::string>> found;
        for (const auto& r : sim->requests()) {
            if (r.msg_id == msg_id) found.push_back(r.fields);
        }
        return found;
    }

    std::shared_ptr<ibkr::IbkrHandle> handle;
    std::optional<EventReceiver> rx;
    int own_id = 0;
};

// Builds a P&L record in which each of the three values may be absent.
tws::PnL pnl(std::optional<double> daily, std::optional<double> unrealized, std::optional<double> realized) {
    tws::PnL p;
    p.daily_pnl = daily;
    p.unrealized_pnl = unrealized;
    p.realized_pnl = realized;
    return p;
}

TEST_F(IbkrStreamerTest, PollsSendTheFullListAlsoWhenEmpty) {
    // Rows for two accounts; only the DU123 row is reported, under uid account-conId, here
    // "DU123-42".
    sim->set_positions({position_row("DU123", 42, "AAPL", 100, 150), position_row("DU9", 43, "MSFT", 1, 1)});
    start(20ms);
    auto first = next_event<event::Positions>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->account_id, "DU123");
    ASSERT_EQ(first->positions.size(), 1u);
    EXPECT_EQ(first->positions[0].uid, "DU123-42");

    sim->set_positions({});
    // After the rows are cleared, a poll still sends a Positions event, now with an empty list.
    auto empty = next_event<event::Positions>([](const auto& e) { return e.positions.empty(); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->account_id, "DU123");
}

// With an hour-long interval, P&L metrics arrive before any Positions, so the first poll waits a
// full interval. Disconnect must not wait for it: the channel closes within long_wait, and each of
// the four threads logs its exit.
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
                             "[ibkr] account thread exited\n", "[ibkr] quote thread exited\n"}) {
        EXPECT_NE(lines.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(server_sees_no_connection());
}

// The status comes before its open order; it is held and applied once the order arrives. The event
// then shows WORKING together with the status's fill of 2 at 101.5, not the PreSubmitted state
// carried by the open order.
TEST_F(IbkrStreamerTest, OrderStatusBeforeItsOpenOrderIsHeldUntilTheOpenOrderArrives) {
    start(std::chrono::hours(1));
    sim->send_raw(sim::encode_order_status(order_status(5, "Submitted", 2, 8, 101.5, own_id)));
    sim->send_raw(sim::encode_open_order(open_order(5, "DU123", "PreSubmitted", own_id)));
    auto first = next_event<event::Orders>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->account_id, "DU123");
    ASSERT_EQ(first->orders.size(), 1u);
    EXPECT_EQ(first->orders[0].orderId, "5");
    EXPECT_EQ(first->orders[0].status, "WORKING");
    EXPECT_EQ(first->orders[0].filledQuantity, 2);
    EXPECT_EQ(first->orders[0].averagePrice, 101.5);

    // A second open order for the same id, then a status for it: one event each.
    auto changed = open_order(5, "DU123", "Submitted", own_id);
    // The new limit price shows in the next event, while the fill of 2 from the held status stays;
    // the Filled status after that keeps the 149 price.
    changed.order.lmt_price = 149;
    sim->send_raw(sim::encode_open_order(changed));
    sim->send_raw(sim::encode_order_status(order_status(5, "Filled", 10, 0, 149, own_id)));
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
    // A placed limit order gives one event per change: three PENDING, then WORKING. Each event has
    // orderChainId equal to orderId. A cancel of the same id then ends with a CANCELLED event.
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
    // The summary has realized and unrealized P&L, but the P&L record has neither. The expected
    // dayClosedPl of 0 and unset openPl show that the P&L record's fields replace the summary's,
    // even when absent.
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

    // With an empty summary, netLiquidation becomes unset, while all three values come from the
    // pushed P&L record.
    sim->set_account_summary({});
    sim->push_pnl(pnl(-3, 4, 5));
    auto bare = next_event<event::AccountMetrics>();
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->metrics.netLiquidation);
    EXPECT_EQ(bare->metrics.dayNetPl, -3);
    EXPECT_EQ(bare->metrics.openPl, 4);
    EXPECT_EQ(bare->metrics.dayClosedPl, 5);
}

TEST_F(IbkrStreamerTest, AccountSwitchIsConfirmedWithTheNewAccountsPictureAndPnl) {
    sim->set_managed_accounts("DU123,DU2");
    sim->set_positions(
        {position_row("DU123", 42, "AAPL", 100, 150), position_row("DU2", 43, "MSFT", 5, 300)});
    sim->set_account_summary(
        {summary_row("DU123", "NetLiquidation", "1000"), summary_row("DU2", "NetLiquidation", "2000")});
    // Both orders are stamped with the client id the next connect will use, so the session treats
    // them as its own and keys them by order id.
    sim->add_order({open_order(5, "DU123", "Submitted", next_connect_client_id()), 0, 0});
    sim->add_order({open_order(6, "DU2", "Submitted", next_connect_client_id()), 0, 0});
    start(std::chrono::hours(1));
    // The AccountSwitched event must come before any Positions event, followed by the new
    // account's positions, orders and metrics.
    ASSERT_TRUE(handle->switch_account("DU2"));

    std::vector<BrokerEvent> before;
    ASSERT_TRUE(
        next_event<event::AccountSwitched>([](const auto& e) { return e.account_id == "DU2"; }, &before));
    for (const auto& e : before) EXPECT_FALSE(std::holds_alternative<event::Positions>(e));
    auto positions = next_event<event::Positions>();
    ASSERT_TRUE(positions);
    EXPECT_EQ(positions->account_id, "DU2");
    ASSERT_EQ(positions->positions.size(), 1u);
    EXPECT_EQ(positions->positions[0].symbol, "MSFT");
    auto orders = next_event<event::Orders>();
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->account_id, "DU2");
    ASSERT_EQ(orders->orders.size(), 1u);
    EXPECT_EQ(orders->orders[0].orderId, "6");
    auto metrics = next_event<event::AccountMetrics>([](const auto& e) { return e.account_id == "DU2"; });
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->metrics.netLiquidation, 2000);

    // The P&L subscription moved: the first one cancelled, a new one for DU2.
    ASSERT_TRUE(sim->wait_for_request(tws::outgoing::cancel_pnl, long_wait));
    // Polls the recorded requests until a second P&L subscription shows up, or until long_wait
    // passes; the second one must name DU2 at index 2.
    auto pnl_requests = requests_with(tws::outgoing::req_pnl);
    for (auto until = std::chrono::steady_clock::now() + long_wait;
         pnl_requests.size() < 2 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(10ms);
        pnl_requests = requests_with(tws::outgoing::req_pnl);
    }
    ASSERT_EQ(pnl_requests.size(), 2u);
    EXPECT_EQ(pnl_requests[1].at(2), "DU2");

    // Live order messages of the other account are not passed on.
    sim->send_raw(sim::encode_open_order(open_order(7, "DU123", "Submitted", own_id)));
    sim->send_raw(sim::encode_open_order(open_order(8, "DU2", "Submitted", own_id)));
    std::vector<BrokerEvent> passed;
    auto live =
        next_event<event::Orders>([](const auto& e) { return e.orders.at(0).orderId == "8"; }, &passed);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->account_id, "DU2");
    for (const auto& e : passed) {
        if (const auto* other = std::get_if<event::Orders>(&e)) {
            EXPECT_EQ(other->account_id, "DU2");
        }
    }
}

TEST_F(IbkrStreamerTest, ConnectivityNoticesBecomeLinkStates) {
    struct Case {
        int code;
        event::ConnectionState state;
    };
    // Each connectivity code maps to a link state and text; only 1101 sets the data-lost flag.
    const std::vector<Case> cases = {
        {1100, {event::Link::Stale, "TWS lost its link to IB: data stale", false}},
        {1101, {event::Link::Up, "TWS link restored, data lost", true}},
        {1102, {event::Link::Up, "TWS link restored", false}},
        {1300, {event::Link::Down, "TWS socket port reset", false}},
    };
    start(60s);
    for (const auto& c : cases) {
        // The id -1 ties the notice to no request.
        sim->send_notice(-1, c.code, "connectivity");
        auto state = next_event<event::ConnectionState>();
        ASSERT_TRUE(state) << c.code;
        EXPECT_EQ(*state, c.state) << c.code;
    }
}

// Our own disconnect must close the channel without any ConnectionState event; next_event returns
// nullopt on the close.
TEST_F(IbkrStreamerTest, OwnShutdownIsNotALostLink) {
    start(20ms);
    handle->disconnect();
    std::vector<BrokerEvent> seen;
    EXPECT_FALSE(next_event<event::ConnectionState>([](const auto&) { return true; }, &seen));
}

// An order id tells orders apart only within the client that placed it: hand-entered TWS orders
// (id 0) and other clients' orders are keyed by permId, and their statuses pair by it.
TEST_F(IbkrStreamerTest, OrdersOfOtherOriginsAreKeyedByPermId) {
    // Two orders share id 5; the manual one and the other client's one are keyed perm:111 and
    // perm:222. The Filled status with id 0 still pairs with perm 111.
    start(std::chrono::hours(1));
    auto manual = open_order(0, "DU123", "Submitted", 0);
    manual.order.perm_id = 111;
    auto other_client = open_order(5, "DU123", "Submitted", own_id + 1);
    other_client.order.perm_id = 222;
    auto own = open_order(5, "DU123", "Submitted", own_id);
    auto manual_filled = order_status(0, "Filled", 10, 0, 150, 0);
    manual_filled.perm_id = 111;
    for (const auto& o : {manual, other_client, own}) sim->send_raw(sim::encode_open_order(o));
    sim->send_raw(sim::encode_order_status(manual_filled));

    std::vector<std::pair<std::string, std::string>> seen;
    std::map<std::string, std::string> first_seen_at;
    while (seen.size() < 4) {
        auto orders = next_event<event::Orders>();
        ASSERT_TRUE(orders);
        ASSERT_EQ(orders->orders.size(), 1u);
        const auto& order = orders->orders[0];
        EXPECT_EQ(order.orderChainId, order.orderId);
        ASSERT_TRUE(order.issueTime);
        EXPECT_EQ(order.transactionTime, order.issueTime);
        // The first sighting stays the order's time.
        auto [at, inserted] = first_seen_at.try_emplace(*order.orderId, *order.issueTime);
        EXPECT_EQ(at->second, *order.issueTime);
        seen.emplace_back(*order.orderId, *order.status);
    }
    EXPECT_EQ(
        seen,
        (std::vector<std::pair<std::string, std::string>>{
            {"perm:111", "WORKING"}, {"perm:222", "WORKING"}, {"5", "WORKING"}, {"perm:111", "FILLED"}}));
}

TEST_F(IbkrStreamerTest, AnUnreadableMessageIsReportedOnceAndTheSessionGoesOn) {
    start(std::chrono::hours(1));
    for (int order_id : {77, 78}) {
        // Two message-id-3 frames, each with a non-numeric field that cannot be read.
        sim->send_raw(sim::frame_fields({"3", std::to_string(order_id), "Submitted", "zero"}));
    }
    sim->send_raw(sim::encode_open_order(open_order(5, "DU123", "Submitted", own_id)));
    // The order stream passes the good order on at once; the account thread reports the bad
    // frames at its next turn: either may come first.
    std::vector<BrokerEvent> before_notice;
    auto notice = next_event<event::ConnectionState>([](const auto&) { return true; }, &before_notice);
    ASSERT_TRUE(notice);
    // Both bad frames produce a single notice naming the message type, while the link stays Up.
    EXPECT_EQ(*notice, (event::ConnectionState{event::Link::Up,
                                               "TWS sent a message it could not read: OrderStatus", false}));
    std::optional<event::Orders> orders;
    for (auto& e : before_notice) {
        if (auto* o = std::get_if<event::Orders>(&e)) orders = std::move(*o);
    }
    if (!orders) orders = next_event<event::Orders>();
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->orders.at(0).orderId, "5");
    // The account thread reports within one of its turns; a second report would be there by now.
    for (auto until = std::chrono::steady_clock::now() + 1s; std::chrono::steady_clock::now() < until;) {
        auto got = rx->recv_for(100ms);
        if (got.status == pelbrook::RecvStatus::Value) {
            EXPECT_FALSE(std::holds_alternative<event::ConnectionState>(*got.value));
        }
    }
    // The connection survives the unreadable frames.
    EXPECT_TRUE(handle->client().value()->is_connected());
}

// Builds a simulator quote listing for a symbol, with its contract id, minimum tick, whether only
// delayed data is offered, and its prices.
sim::QuotedInstrument quoted(std::string symbol, int con_id, double min_tick, bool delayed_only,
                             sim::TickerQuote quote) {
    return sim::QuotedInstrument{std::move(symbol), con_id, min_tick, delayed_only, quote};
}

TEST_F(IbkrStreamerTest, QuotesFollowTheActiveSymbol) {
    // AAPL is offered live with a 0.01 tick; NVDA is offered only delayed, with a 0.05 tick.
    sim->list_quote(quoted("AAPL", 265598, 0.01, false, {189.9, 190.1, 190.0, 100, 200, 10}));
    sim->list_quote(quoted("NVDA", 4815747, 0.05, true, {120.05, 120.15, 120.1, 100, 200, 10}));
    start(std::chrono::hours(1));
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}));
    auto grid = next_event<event::Instruments>();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->instruments.size(), 1u);
    EXPECT_EQ(grid->instruments[0].symbol, "AAPL");
    EXPECT_EQ(grid->instruments[0].priceIncrement, 0.01);
    auto aapl = whole_quote("AAPL");
    ASSERT_TRUE(aapl);
    EXPECT_EQ(aapl->bid, 189.9);
    EXPECT_EQ(aapl->ask, 190.1);
    EXPECT_EQ(aapl->last, 190.0);
    EXPECT_EQ(aapl->delayed, false);

    // A moved quote arrives as ticks of what changed.
    sim->list_quote(quoted("AAPL", 265598, 0.01, false, {189.95, 190.1, 190.0, 100, 200, 10}));
    auto moved = next_event<event::PriceUpdate>([](const auto& e) { return e.quote.bid.has_value(); });
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->quote.bid, 189.95);

    // Another symbol: the AAPL line is cancelled; NVDA comes delayed, on its own grid.
    ASSERT_TRUE(handle->subscribe_quotes({"NVDA"}));
    auto nvda_grid = next_event<event::Instruments>();
    ASSERT_TRUE(nvda_grid);
    EXPECT_EQ(nvda_grid->instruments.at(0).priceIncrement, 0.05);
    auto nvda = whole_quote("NVDA");
    ASSERT_TRUE(nvda);
    EXPECT_EQ(nvda->bid, 120.05);
    EXPECT_EQ(nvda->delayed, true);
    // Two market data lines were opened and one was cancelled, and the delayed type was requested
    // once.
    auto lines = requests_with(tws::outgoing::req_mkt_data);
    ASSERT_EQ(lines.size(), 2u);
    auto cancels = requests_with(tws::outgoing::cancel_mkt_data);
    ASSERT_EQ(cancels.size(), 1u);
    // Both carry the first line's ticker id (after message id and version).
    EXPECT_EQ(cancels[0].at(2), lines[0].at(2));
    // Delayed data is asked for once per connection, before the first line.
    auto types = requests_with(tws::outgoing::req_market_data_type);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0].at(2), "3");
}

TEST_F(IbkrStreamerTest, ARefusedLineSaysSoOnTheQuote) {
    struct Case {
        const char* name;
        std::optional<int> code;  // unset: an unknown symbol, refused by the server with 200
        std::string symbol;
    };
    // The simulator is reset and configured again for each case, and start connects anew; the
    // disconnect and reset at the end of the loop let the next case start clean.
    for (const auto& c : {Case{"unknown symbol", std::nullopt, "ZZZZ"}, Case{"not subscribed", 354, "AAPL"},
                          Case{"no delayed data either", 10168, "AAPL"}}) {
        SCOPED_TRACE(c.name);
        sim->reset();
        sim->set_managed_accounts("DU123");
        sim->list_quote(quoted("AAPL", 265598, 0.01, false, {189.9, 190.1, 190.0, 100, 200, 10}));
        if (c.code)
            sim->set_request_error(tws::outgoing::req_mkt_data, *c.code,
                                   "Requested market data is not subscribed.");
        start(std::chrono::hours(1));
        ASSERT_TRUE(handle->subscribe_quotes({c.symbol}));
        // A refused line is reported as a quote note starting "no market data: ", with no prices.
        auto note = next_event<event::PriceUpdate>([](const auto& e) { return e.quote.note.has_value(); });
        ASSERT_TRUE(note);
        EXPECT_EQ(note->quote.symbol, c.symbol);
        EXPECT_TRUE(note->quote.note->starts_with("no market data: ")) << *note->quote.note;
        EXPECT_FALSE(note->quote.bid || note->quote.ask || note->quote.last);
        handle->disconnect();
        handle.reset();
    }
}

// The server hanging up and the server breaking the framing (a length over the frame limit) end
// the session alike.
struct SessionEnd {
    // name doubles as the test-name suffix; end makes the simulator end the session.
    std::string name;
    std::function<void(sim::TwsSim&)> end;
};

class IbkrSessionEnd : public IbkrStreamerTest, public testing::WithParamInterface<SessionEnd> {};

// Ending by either route must give a Down link, close the channel, and make later handle calls
// fail as not connected.
TEST_P(IbkrSessionEnd, ReportsTheLinkDownEndsEveryThreadAndLaterRequestsFail) {
    start(20ms);
    GetParam().end(*sim);
    auto down = next_event<event::ConnectionState>();
    ASSERT_TRUE(down);
    EXPECT_EQ(down->link, event::Link::Down);
    EXPECT_TRUE(channel_closes());
    auto positions = handle->get_positions();
    ASSERT_FALSE(positions);
    EXPECT_EQ(positions.error(),
              pelbrook::Error::config("Failed to fetch positions: not connected to TWS/Gateway"));
}

// The name generator turns each SessionEnd's name into its instance name.
INSTANTIATE_TEST_SUITE_P(
    ByTheServer, IbkrSessionEnd,
    testing::Values(SessionEnd{"ClosingTheConnection", [](sim::TwsSim& s) { s.drop_connections(); }},
                    SessionEnd{"BreakingTheFraming",
                               [](sim::TwsSim& s) { s.send_raw(std::string(4, '\xff')); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
