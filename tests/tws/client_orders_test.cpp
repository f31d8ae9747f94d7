/*
 * Tests placing, cancelling and listing orders through tws::Client against the simulator. describe
 * turns each order update into a short string, so an expected run of open orders, statuses,
 * executions, commissions and notices compares as one vector. read_updates stops at the first
 * non-item, which yields a shorter vector when a stream ends or times out. The last test checks
 * that tws::order_key keys the client's own orders by order id and all other orders by perm id.
 */
#include <gtest/gtest.h>

#include <set>

#include "sim/tws/server_messages.hpp"
#include "tests/tws/sim_fixture.hpp"
#include "tws/src/order_key.hpp"

namespace {

// A day limit order for account DU123; the contract is passed separately.
tws::Order limit_order(std::string action, double quantity, double price) {
    tws::Order o;
    o.action = std::move(action);
    o.total_quantity = quantity;
    o.order_type = "LMT";
    o.lmt_price = price;
    o.tif = "DAY";
    o.account = "DU123";
    return o;
}

std::string describe(const tws::OrderUpdate& u) {
    if (auto* o = std::get_if<tws::OpenOrder>(&u)) return "open " + o->state.status;
    if (auto* s = std::get_if<tws::OrderStatus>(&u)) return "status " + s->status;
    if (std::holds_alternative<tws::Execution>(u)) return "execution";
    if (std::holds_alternative<tws::CommissionReport>(u)) return "commission";
    // Anything not matched above is taken to be an ErrorNotice and shown by its code.
    return "error " + std::to_string(std::get<tws::ErrorNotice>(u).code);
}

std::vector<std::string> read_updates(tws::Stream<tws::OrderUpdate>& stream, std::size_t count) {
    std::vector<std::string> seen;
    while (seen.size() < count) {
        auto next = stream.next(long_wait);
        // Stops early instead of failing, so the caller's comparison shows what did arrive.
        if (next.kind != tws::Next<tws::OrderUpdate>::Kind::Item) break;
        seen.push_back(describe(*next.item));
    }
    return seen;
}

using ClientOrders = SimTest;

TEST_F(ClientOrders, PlacedOrderReportsItsStatusSequenceAndFill) {
    sim->set_next_valid_id(17);
    auto client = connect();
    ASSERT_TRUE(client);
    auto updates = client->order_updates();
    ASSERT_TRUE(updates);
    int id = client->next_order_id();
    ASSERT_TRUE(client->place_order(id, stock("AAPL"), limit_order("BUY", 100, 150.25)));
    // Placement passes through PreSubmitted to Submitted, each as an open order followed by its
    // status.
    EXPECT_EQ(read_updates(*updates, 4), (std::vector<std::string>{"open PreSubmitted", "status PreSubmitted",
                                                                   "open Submitted", "status Submitted"}));
    auto placed = sim->wait_for_request(tws::outgoing::place_order, long_wait);
    ASSERT_TRUE(placed);
    // The place request has 114 fields; field 1 is the order id and field 19 is the limit price as
    // text.
    EXPECT_EQ(placed->fields.size(), 114u);
    EXPECT_EQ(placed->fields[1], "17");
    EXPECT_EQ(placed->fields[19], "150.25");

    sim->fill_order(id, 150.0);
    // A fill adds the execution, then the Filled open order and status, then the commission.
    EXPECT_EQ(read_updates(*updates, 4),
              (std::vector<std::string>{"execution", "open Filled", "status Filled", "commission"}));
}

TEST_F(ClientOrders, RefusedOrderArrivesAsAnOrderNotice) {
    auto client = connect();
    ASSERT_TRUE(client);
    auto updates = client->order_updates();
    ASSERT_TRUE(updates);
    // The refusal arrives on the order updates stream as notice 201, carrying the order's id.
    sim->refuse_next_order(201, "Order rejected - reason:The account is read-only");
    int id = client->next_order_id();
    ASSERT_TRUE(client->place_order(id, stock("AAPL"), limit_order("SELL", 1, 10)));
    auto next = updates->next(long_wait);
    ASSERT_EQ(next.kind, tws::Next<tws::OrderUpdate>::Kind::Item);
    auto* notice = std::get_if<tws::ErrorNotice>(&*next.item);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->id, id);
    EXPECT_EQ(notice->code, 201);
}

TEST_F(ClientOrders, CancelEndsAtTheCancelledStatus) {
    sim->set_next_valid_id(17);
    auto client = connect();
    ASSERT_TRUE(client);
    int id = client->next_order_id();
    ASSERT_TRUE(client->place_order(id, stock("AAPL"), limit_order("BUY", 100, 150.25)));
    auto cancel = client->cancel_order(id);
    ASSERT_TRUE(cancel);
    auto got = drain(*cancel);
    EXPECT_EQ(got.end, tws::Next<tws::CancelReply>::Kind::Ended) << got.error;
    ASSERT_FALSE(got.items.empty());
    auto* last = std::get_if<tws::OrderStatus>(&got.items.back());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status, "Cancelled");
    auto request = sim->wait_for_request(tws::outgoing::cancel_order, long_wait);
    ASSERT_TRUE(request);
    // Field 2 of the cancel request is the order id, here 17.
    EXPECT_EQ(request->fields, (std::vector<std::string>{"4", "1", "17", ""}));
}

TEST_F(ClientOrders, CancelRefusalFailsTheStream) {
    auto client = connect();
    ASSERT_TRUE(client);
    // Id 999 was never placed, so the server refuses with 10147: the notice is the stream's only
    // item, and the failure names the code.
    auto cancel = client->cancel_order(999);
    ASSERT_TRUE(cancel);
    auto got = drain(*cancel);
    EXPECT_EQ(got.end, tws::Next<tws::CancelReply>::Kind::Failed);
    EXPECT_NE(got.error.find("10147"), std::string::npos) << got.error;
    ASSERT_EQ(got.items.size(), 1u);
    EXPECT_EQ(std::get<tws::ErrorNotice>(got.items[0]).code, 10147);
}

TEST_F(ClientOrders, NoticesAboutTheOrderDoNotEndTheCancel) {
    auto client = connect();
    ASSERT_TRUE(client);
    int id = client->next_order_id();
    ASSERT_TRUE(client->place_order(id, stock("AAPL"), limit_order("BUY", 1, 1)));
    // The cancel gets no answer of its own, so only the notices below can reach the stream.
    sim->set_unanswered(tws::outgoing::cancel_order);
    auto cancel = client->cancel_order(id);
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(sim->wait_for_request(tws::outgoing::cancel_order, long_wait));
    sim->send_notice(id, 399, "Order Message: warning");
    sim->send_notice(id, 2109, "Order Event Warning");
    sim->send_notice(id, 202, "Order Canceled - reason:");
    // Statuses of the placement may come first; the notices must all come through.
    std::vector<int> codes;
    while (codes.size() < 2) {
        auto next = cancel->next(long_wait);
        ASSERT_EQ(next.kind, tws::Next<tws::CancelReply>::Kind::Item) << next.error.message;
        if (auto* notice = std::get_if<tws::ErrorNotice>(&*next.item)) codes.push_back(notice->code);
    }
    // 399 and 202 arrive in order, while 2109, sent between them, does not reach this stream.
    EXPECT_EQ(codes, (std::vector<int>{399, 202}));
    // Even notice 202 leaves the stream open, which is still Waiting afterwards.
    EXPECT_EQ(cancel->try_next().kind, tws::Next<tws::CancelReply>::Kind::Waiting);
}

TEST_F(ClientOrders, AllOpenOrdersEndAtTheirEndMarker) {
    for (int id : {5, 6}) {
        pelbrook::sim::SimOrder o;
        o.open.order_id = id;
        o.open.contract = stock(id == 5 ? "AAPL" : "MSFT");
        o.open.order = limit_order("BUY", 10, 100);
        o.open.order.order_id = id;
        o.open.state.status = "Submitted";
        sim->add_order(o);
    }
    auto client = connect();
    ASSERT_TRUE(client);
    auto stream = client->all_open_orders();
    ASSERT_TRUE(stream);
    auto got = drain(*stream);
    EXPECT_EQ(got.end, tws::Next<tws::OpenOrdersItem>::Kind::Ended) << got.error;
    // One open order and one status for each of the two orders, then the end marker.
    ASSERT_EQ(got.items.size(), 4u);
    EXPECT_EQ(std::get<tws::OpenOrder>(got.items[0]).contract.symbol, "AAPL");
    EXPECT_EQ(std::get<tws::OrderStatus>(got.items[1]).remaining, 10.0);
    EXPECT_EQ(std::get<tws::OpenOrder>(got.items[2]).order.lmt_price, 100.0);
}

TEST_F(ClientOrders, OverlappingOpenOrderRequestsEachSeeOneSnapshot) {
    pelbrook::sim::SimOrder o;
    o.open.order_id = 5;
    o.open.contract = stock("AAPL");
    o.open.order = limit_order("BUY", 10, 100);
    o.open.state.status = "Submitted";
    sim->add_order(o);
    auto client = connect();
    ASSERT_TRUE(client);
    auto first = client->all_open_orders();
    auto second = client->all_open_orders();
    ASSERT_TRUE(first && second);
    // The second request is drained first, yet each request gets exactly the open order and status
    // once, with nothing lost to the other or doubled by it.
    EXPECT_EQ(drain(*second).items.size(), 2u);
    EXPECT_EQ(drain(*first).items.size(), 2u);
}

struct LostCancel {
    std::string name;
    bool refusal_follows;
    // How the cancel stream must end.
    tws::Next<tws::CancelReply>::Kind end;
};

class CancelLostToAFill : public SimTest, public ::testing::WithParamInterface<LostCancel> {};

// The order filled while the cancel was on its way: the stream's last status says Filled, and a
// refusal TWS sends after that status still reaches the caller.
TEST_P(CancelLostToAFill, EndsAtTheFilledStatus) {
    cancel_notice_grace = std::chrono::milliseconds(300);
    bool refusal = GetParam().refusal_follows;
    // Answers the cancel with a Filled status for the requested id. When refusal is set, a 10148
    // refusal follows right after it in the same bytes.
    sim->set_answer(tws::outgoing::cancel_order, [refusal](const pelbrook::sim::TwsRequest& request) {
        tws::OrderStatus filled;
        filled.order_id = std::stoi(request.fields.at(2));
        filled.status = "Filled";
        filled.filled = 1;
        filled.client_id = 2001;
        auto bytes = pelbrook::sim::encode_order_status(filled);
        if (refusal) {
            bytes += pelbrook::sim::encode_error(
                filled.order_id, 10148,
                "OrderId " + request.fields.at(2) +
                    " that needs to be cancelled cannot be cancelled, state: Filled.");
        }
        return bytes;
    });
    auto client = connect();
    ASSERT_TRUE(client);
    // This order was never placed; only the scripted answer makes it look filled.
    auto cancel = client->cancel_order(client->next_order_id());
    ASSERT_TRUE(cancel);
    auto got = drain(*cancel);
    // With the refusal the stream fails and its error names 10148; with the status alone it ends
    // normally.
    EXPECT_EQ(got.end, GetParam().end) << got.error;
    ASSERT_FALSE(got.items.empty());
    EXPECT_EQ(std::get<tws::OrderStatus>(got.items[0]).status, "Filled");
    // The Filled status, plus the refusal notice when one was sent.
    EXPECT_EQ(got.items.size(), refusal ? 2u : 1u);
    if (refusal) {
        EXPECT_NE(got.error.find("10148"), std::string::npos) << got.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ClientOrders, CancelLostToAFill,
    ::testing::Values(LostCancel{"RefusalAfterTheStatus", true, tws::Next<tws::CancelReply>::Kind::Failed},
                      LostCancel{"StatusAlone", false, tws::Next<tws::CancelReply>::Kind::Ended}),
    [](const auto& info) { return info.param.name; });

// Orders entered by hand in TWS (ids 0 and -3), of another client and of this client, the last
// two under the same order id: four keys, and every status pairs with its own order's key.
TEST_F(ClientOrders, OrdersOfOtherClientsAreKeyedByPermId) {
    struct Placed {
        int order_id;
        int client_id;
        std::int64_t perm_id;
    };
    for (auto p :
         {Placed{0, 0, 900001}, Placed{5, 7, 900002}, Placed{5, 2001, 900003}, Placed{-3, 0, 900004}}) {
        pelbrook::sim::SimOrder o;
        o.open.order_id = p.order_id;
        o.open.contract = stock("AAPL");
        o.open.order = limit_order("BUY", 10, 100);
        o.open.order.order_id = p.order_id;
        o.open.order.client_id = p.client_id;
        o.open.order.perm_id = p.perm_id;
        o.open.state.status = "Submitted";
        sim->add_order(o);
    }
    auto client = connect();
    ASSERT_TRUE(client);
    auto stream = client->all_open_orders();
    ASSERT_TRUE(stream);
    auto got = drain(*stream);
    ASSERT_EQ(got.items.size(), 8u);
    std::set<tws::OrderKey> keys;
    // Items come in pairs, each open order followed by its status.
    for (std::size_t i = 0; i < got.items.size(); i += 2) {
        auto& open = std::get<tws::OpenOrder>(got.items[i]);
        auto& status = std::get<tws::OrderStatus>(got.items[i + 1]);
        auto key = tws::order_key(open, client->client_id());
        // Each status must get the same key as its open order.
        EXPECT_EQ(tws::order_key(status, client->client_id()), key) << open.order.perm_id;
        keys.insert(key);
        bool own = open.order.client_id == client->client_id();
        EXPECT_EQ(key, (own ? tws::OrderKey{tws::OrderKey::By::OrderId, 5}
                            : tws::OrderKey{tws::OrderKey::By::PermId, open.order.perm_id}));
    }
    // Two orders share order id 5, yet the set holds four keys.
    EXPECT_EQ(keys.size(), 4u);
}

}  // namespace
