/*
 * Places orders through the TWS front and checks what clients see. Tests that go through the
 * connector handle follow its event stream, where an order is known by its order id or perm key
 * and a fill shows up in positions on the next poll. Tests that use a raw TWS client compare the
 * exact sequence of open-order, status, execution, commission and notice messages for one order
 * id. The market's own record of the order is checked as well.
 */
#include <gtest/gtest.h>

#include "tests/support/order_requests.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "tests/sim/tws/front_fixture.hpp"

namespace {

using namespace front_test;
using pelbrook::event::Positions;

// A US stock routed to SMART, the form every raw order here uses.
tws::Contract stock(const std::string& symbol) {
    tws::Contract c;
    c.symbol = symbol;
    c.sec_type = "STK";
    c.exchange = "SMART";
    c.currency = "USD";
    return c;
}

// Orders default to DAY and to DU1000001; passing an empty account exercises the refusal for a
// missing account.
tws::Order order(const std::string& action, double quantity, const std::string& type, std::optional<double> limit,
                 const std::string& account = "DU1000001") {
    tws::Order o;
    o.action = action;
    o.total_quantity = quantity;
    o.order_type = type;
    o.lmt_price = limit;
    o.tif = "DAY";
    o.account = account;
    return o;
}

// A short name of every order message of one order id, in arrival order, up to `last`.
std::vector<std::string> order_messages(tws::Stream<tws::OrderUpdate>& updates, int order_id,
                                        const std::string& last) {
    std::vector<std::string> seen;
    // The loop ends on the name `last`, or early when the stream gives anything other than an
    // item. It then returns what it saw, so a failed comparison shows what did arrive.
    while (seen.empty() || seen.back() != last) {
        auto next = updates.next(long_wait);
        if (next.kind != tws::Next<tws::OrderUpdate>::Kind::Item) break;
        std::visit(
            [&](const auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, tws::OpenOrder>) {
                    if (m.order_id == order_id) seen.push_back("open " + m.state.status);
                } else if constexpr (std::is_same_v<M, tws::OrderStatus>) {
                    if (m.order_id == order_id) seen.push_back("status " + m.status);
                } else if constexpr (std::is_same_v<M, tws::Execution>) {
                    if (m.order_id == order_id) seen.push_back("execution");
                } else if constexpr (std::is_same_v<M, tws::CommissionReport>) {
                    // Commission reports are recorded whichever order they belong to.
                    seen.push_back("commission");
                } else {
                    // The remaining alternative is a notice, named by its code; for example code
                    // 201 gives "notice 201".
                    if (m.id == order_id) seen.push_back("notice " + std::to_string(m.code));
                }
            },
            *next.item);
    }
    return seen;
}

TEST_F(TwsFrontTest, ACrossingLimitOrderFillsAndTheNextPollShowsThePosition) {
    auto& s = connect("DU1000001");
    ASSERT_TRUE(s.handle);
    auto aapl = quote("AAPL");
    // A limit one above the ask crosses; the fill comes at the ask, so the average price is the
    // ask, not the limit.
    auto placed = s.handle->place_order(pelbrook::testing::limit_at("AAPL", pelbrook::Side::Buy, "5", aapl.ask + 1));
    ASSERT_TRUE(placed) << placed.error().display();

    auto filled = s.order_update(order_id_of(*placed), "FILLED");
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->filledQuantity, 5);
    EXPECT_EQ(filled->remainingQuantity, 0);
    EXPECT_DOUBLE_EQ(*filled->averagePrice, aapl.ask);

    // 100 shares held plus 5 bought gives 105 on a later poll, which runs every 200 ms here.
    auto poll = s.next<Positions>([](const Positions& p) { return quantity_of(p.positions, "AAPL") == 105.0; });
    ASSERT_TRUE(poll) << "no poll with the bought shares";
    EXPECT_EQ(poll->account_id, "DU1000001");
}

TEST_F(TwsFrontTest, AWorkingOrderFilledByTheMarketReachesTheClient) {
    auto& s = connect("DU1000001");
    ASSERT_TRUE(s.handle);
    auto working = market_->orders("DU1000001").at(0);
    // An ask of 299.9 drops below the demo order's limit of 300, so the market fills it at 299.9.
    // The short of 20 shrinks by the 10 bought to -10.
    ASSERT_TRUE(market_->set_quote("MSFT", 299.5, 299.9));

    auto filled = s.order_update(perm_key_of(working.id), "FILLED");
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->filledQuantity, 10);
    EXPECT_DOUBLE_EQ(*filled->averagePrice, 299.9);
    auto poll = s.next<Positions>([](const Positions& p) { return quantity_of(p.positions, "MSFT") == -10.0; });
    EXPECT_TRUE(poll) << "no poll with the smaller short";
}

// A client cancels what it placed; an order placed elsewhere is left to where it was placed.
TEST_F(TwsFrontTest, CancellingAWorkingOrder) {
    auto& s = connect("DU1000001");
    ASSERT_TRUE(s.handle);
    // A buy limit of 1 rests far below the market.
    auto placed = s.handle->place_order(pelbrook::testing::limit("AAPL", pelbrook::Side::Buy, "1", "1"));
    ASSERT_TRUE(placed) << placed.error().display();
    auto id = order_id_of(*placed);
    ASSERT_TRUE(s.order_update(id, "WORKING"));

    // A successful cancel replies with text naming the order id.
    auto cancelled = s.handle->cancel_order("DU1000001", id);
    ASSERT_TRUE(cancelled) << cancelled.error().display();
    EXPECT_EQ(*cancelled, "Order " + id + " cancelled");
    EXPECT_TRUE(s.order_update(id, "CANCELLED"));
    EXPECT_EQ(market_->order(std::stoll(id))->status, market::OrderStatus::Cancelled);

    auto elsewhere = market_->orders("DU1000001").at(0).id;
    // The demo order belongs to no session, so its cancel is refused and the order keeps working.
    auto refused = s.handle->cancel_order("DU1000001", perm_key_of(elsewhere));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().display().find("was not placed by this session"), std::string::npos)
        << refused.error().display();
    EXPECT_EQ(market_->order(elsewhere)->status, market::OrderStatus::Working);
}

// Like a gateway, the open-orders answer lists what still works; completed orders reached the
// client as they happened.
TEST_F(TwsFrontTest, OpenOrdersListOnlyTheWorkingOnes) {
    auto& s = connect("DU1000001");
    ASSERT_TRUE(s.handle);
    auto aapl = quote("AAPL");
    // One order rests, one crosses and fills, and one is cancelled after it works; only the
    // resting one and the demo order may be listed.
    auto resting = s.handle->place_order(pelbrook::testing::limit("AAPL", pelbrook::Side::Buy, "1", "1"));
    auto filled = s.handle->place_order(pelbrook::testing::limit_at("AAPL", pelbrook::Side::Buy, "1", aapl.ask + 1));
    auto to_cancel = s.handle->place_order(pelbrook::testing::limit("AAPL", pelbrook::Side::Buy, "1", "2"));
    ASSERT_TRUE(resting && filled && to_cancel);
    ASSERT_TRUE(s.order_update(order_id_of(*filled), "FILLED"));
    auto cancelled = order_id_of(*to_cancel);
    ASSERT_TRUE(s.order_update(cancelled, "WORKING"));
    ASSERT_TRUE(s.handle->cancel_order("DU1000001", cancelled));
    ASSERT_TRUE(s.order_update(cancelled, "CANCELLED"));
    const auto demo_working = perm_key_of(market_->orders("DU1000001").at(0).id);

    auto orders = s.handle->get_orders();
    ASSERT_TRUE(orders) << orders.error().display();
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& o : *orders) {
        // Only DU1000001 is compared, as sorted pairs of id and status, so listing order does not
        // matter.
        if (o.account == "DU1000001") listed.emplace_back(o.orderId.value_or(""), o.status.value_or(""));
    }
    std::sort(listed.begin(), listed.end());
    std::vector<std::pair<std::string, std::string>> expected{{order_id_of(*resting), "WORKING"},
                                                              {demo_working, "WORKING"}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

// A client's order ids are reserved in the market: an order placed elsewhere meanwhile never
// takes the id the client is about to use.
TEST_F(TwsFrontTest, OrdersPlacedOutsideTheClientLeaveItsIdsFree) {
    auto client = raw_client(93);
    ASSERT_TRUE(client);
    auto updates = client->order_updates();
    ASSERT_TRUE(updates);
    // The id is taken before the market places an order of its own, which must not be given that
    // id.
    int id = client->next_order_id();
    auto elsewhere = market_->place({.account = "DU1000001",
                                     .symbol = "AAPL",
                                     .side = market::Side::Buy,
                                     .type = market::OrderType::Limit,
                                     .quantity = 1,
                                     .limit_price = 1.0});
    ASSERT_TRUE(elsewhere);
    EXPECT_NE(elsewhere->id, id);
    ASSERT_TRUE(client->place_order(id, stock("AAPL"), order("BUY", 1, "LMT", 1.0)));
    // An accepted order goes PreSubmitted then Submitted, each as an open-order record followed by
    // a status.
    EXPECT_EQ(order_messages(*updates, id, "status Submitted"),
              (std::vector<std::string>{"open PreSubmitted", "status PreSubmitted", "open Submitted",
                                        "status Submitted"}));
}

TEST_F(TwsFrontTest, OrdersGoThroughTheGatewaysStatuses) {
    auto client = raw_client(90);
    ASSERT_TRUE(client);
    auto updates = client->order_updates();
    ASSERT_TRUE(updates);
    auto aapl = quote("AAPL");

    struct Case {
        std::string name;
        tws::Order order;
        std::string last;
        std::vector<std::string> expected;
    };
    // A buy limit at the ask fills and ends with a commission, and a sell 50 above the ask rests.
    // A market buy of 100000 shares is beyond the funds, so it goes Inactive with notice 201.
    std::vector<Case> cases = {
        {"crossing",
         order("BUY", 2, "LMT", aapl.ask),
         "commission",
         {"open PreSubmitted", "status PreSubmitted", "open Submitted", "status Submitted", "execution",
          "open Filled", "status Filled", "commission"}},
        {"resting", order("SELL", 2, "LMT", aapl.ask + 50), "status Submitted",
         {"open PreSubmitted", "status PreSubmitted", "open Submitted", "status Submitted"}},
        {"beyond the funds", order("BUY", 100000, "MKT", std::nullopt), "notice 201",
         {"open Inactive", "status Inactive", "notice 201"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case takes a fresh id; all cases read one shared updates stream.
        int id = client->next_order_id();
        ASSERT_TRUE(client->place_order(id, stock("AAPL"), c.order));
        EXPECT_EQ(order_messages(*updates, id, c.last), c.expected);
    }
}

TEST_F(TwsFrontTest, RefusedOrdersGetANoticeForTheirId) {
    auto client = raw_client(91);
    ASSERT_TRUE(client);
    auto updates = client->order_updates();
    ASSERT_TRUE(updates);
    // The demo order's market id is used as a client order id to provoke the id-in-use refusal.
    auto demo_order_id = static_cast<int>(market_->orders("DU1000001").at(0).id);

    struct Case {
        std::string name;
        std::optional<int> id;
        std::string symbol;
        tws::Order order;
        int code;
    };
    // Each refusal gives a single notice and no open-order or status record: 200 unknown symbol,
    // 201 zero quantity, 387 stop order, 436 empty account, 103 id in use.
    const std::vector<Case> cases = {
        {"unknown symbol", std::nullopt, "ZZZZ", order("BUY", 1, "LMT", 10), 200},
        {"no quantity", std::nullopt, "AAPL", order("BUY", 0, "LMT", 10), 201},
        {"stop order", std::nullopt, "AAPL", order("BUY", 1, "STP", std::nullopt), 387},
        {"no account", std::nullopt, "AAPL", order("BUY", 1, "LMT", 10, ""), 436},
        {"id in use", demo_order_id, "AAPL", order("BUY", 1, "LMT", 10), 103},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int id = c.id.value_or(client->next_order_id());
        ASSERT_TRUE(client->place_order(id, stock(c.symbol), c.order));
        auto seen = order_messages(*updates, id, "notice " + std::to_string(c.code));
        EXPECT_EQ(seen, std::vector<std::string>{"notice " + std::to_string(c.code)});
    }
    // None of the refused orders reached the market, so only the demo order remains.
    EXPECT_EQ(market_->orders("DU1000001").size(), 1u);
}

TEST_F(TwsFrontTest, CancelRefusalsNameTheReason) {
    auto client = raw_client(92);
    ASSERT_TRUE(client);
    auto aapl = quote("AAPL");
    int filled_id = client->next_order_id();
    auto updates = client->order_updates();
    ASSERT_TRUE(updates);
    ASSERT_TRUE(client->place_order(filled_id, stock("AAPL"), order("BUY", 1, "MKT", std::nullopt)));
    // Draining up to the commission ensures the market order has filled before it is cancelled.
    order_messages(*updates, filled_id, "commission");

    // Cancelling a filled order gives 10148 and an unknown id gives 10147. Reply items are skipped
    // until the stream ends, which must be a failure naming the code.
    for (auto [id, code] : std::vector<std::pair<int, std::string>>{{filled_id, "10148"}, {777777, "10147"}}) {
        SCOPED_TRACE(code);
        auto reply = client->cancel_order(id);
        ASSERT_TRUE(reply);
        tws::Next<tws::CancelReply> next;
        do next = reply->next(long_wait);
        while (next.kind == tws::Next<tws::CancelReply>::Kind::Item);
        ASSERT_EQ(next.kind, tws::Next<tws::CancelReply>::Kind::Failed);
        EXPECT_NE(next.error.message.find(code), std::string::npos) << next.error.message;
    }
}

TEST_F(TwsFrontTest, ImmediateOrCancelLeavesNothingWorking) {
    auto client = raw_client(94);
    ASSERT_TRUE(client);
    auto updates = client->order_updates();
    ASSERT_TRUE(updates);
    int id = client->next_order_id();
    // An immediate-or-cancel buy limited at 1 cannot fill, so it must end cancelled with nothing
    // left working.
    tws::Order ioc = order("BUY", 1, "LMT", 1.0);
    ioc.tif = "IOC";
    ASSERT_TRUE(client->place_order(id, stock("AAPL"), ioc));
    const auto seen = order_messages(*updates, id, "status Cancelled");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "status Cancelled");
    EXPECT_EQ(market_->order(id)->status, market::OrderStatus::Cancelled);
}

}  // namespace
