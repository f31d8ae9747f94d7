/*
 * Tests realised profit and loss: first-in-first-out matching of closing fills against queued
 * opening lots of the same instrument. Each Fill row becomes an Order through order_of, the rows
 * are collected into SessionOrders keyed by their key, ordered by sorted_order_refs and passed to
 * realised_pnl, whose map from closing-order key to realised amount is compared with the expected
 * one.
 */
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "tui/src/trading/order_view.hpp"
#include "tui/src/trading/pnl.hpp"

namespace pelbrook::tui {
namespace {

// One test fill; the fields left unset in a row keep a status of FILLED and a single leg.
struct Fill {
    std::string key;
    std::optional<std::string> instrument;
    std::string side;
    std::optional<std::string> effect;
    std::optional<double> price;
    std::optional<double> quantity;
    std::string time;
    std::optional<std::string> status = "FILLED";
    bool legs = true;
};

// Builds the Order: key becomes the chain id, and the position effect goes on the one leg, which
// is left out when legs is false.
Order order_of(const Fill& f) {
    Order o;
    o.orderChainId = f.key;
    o.instrument = f.instrument;
    o.side = f.side;
    o.status = f.status;
    o.averagePrice = f.price;
    o.filledQuantity = f.quantity;
    o.transactionTime = f.time;
    if (f.legs) {
        o.legs = std::vector<OrderLeg>{OrderLeg{}};
        o.legs->front().positionEffect = f.effect;
    }
    return o;
}

// A later row with the same key replaces the earlier one in the map.
std::unordered_map<std::string, double> realised(const std::vector<Fill>& fills) {
    SessionOrders orders;
    for (const Fill& f : fills) orders[f.key] = order_of(f);
    return realised_pnl(sorted_order_refs(orders));
}

TEST(RealisedPnlTest, FirstInFirstOutMatching) {
    using Map = std::unordered_map<std::string, double>;
    struct Case {
        std::string name;
        std::vector<Fill> fills;
        Map expected;
    };
    // Two opening lots: 2 at 100, then 5 at 110.
    const Fill open2_at_100{"o1", "X", "BUY", "OPENING", 100.0, 2.0, "t1"};
    const Fill open5_at_110{"o2", "X", "BUY", "OPENING", 110.0, 5.0, "t2"};
    // Worked numbers: the close of 3 at 120 takes 2 at 100 (40) and 1 at 110 (10), giving 50. The
    // next close of 4 at 115 takes the 4 left at 110, giving 20. A close after the queue has
    // emptied still gets an entry of 0, while a close on an instrument with no opening lots (Y, or
    // X when every opening is skipped) gets no entry at all. The short pays out (50 - 45) * 2 =
    // 10, so signed quantities are not multiplied as they stand.
    const Case cases[] = {
        {"sell close across two lots",
         {open2_at_100, open5_at_110, {"c1", "X", "SELL", "CLOSING", 120.0, 3.0, "t3"}},
         {{"c1", 50.0}}},
        {"the rest of the second lot is matched next",
         {open2_at_100,
          open5_at_110,
          {"c1", "X", "SELL", "CLOSING", 120.0, 3.0, "t3"},
          {"c2", "X", "SELL", "CLOSING", 115.0, 4.0, "t4"}},
         {{"c1", 50.0}, {"c2", 20.0}}},
        {"a close after every lot is used up realises zero",
         {{"o1", "X", "BUY", "OPENING", 100.0, 1.0, "t1"},
          {"c1", "X", "SELL", "CLOSING", 101.0, 1.0, "t2"},
          {"c2", "X", "SELL", "CLOSING", 102.0, 1.0, "t3"}},
         {{"c1", 1.0}, {"c2", 0.0}}},
        {"buy closes a short: open price minus close price",
         {{"o1", "X", "SELL", "OPENING", 50.0, -2.0, "t1"}, {"c1", "X", "BUY", "CLOSING", 45.0, -2.0, "t2"}},
         {{"c1", 10.0}}},
        {"a close larger than every lot matches what there is",
         {{"o1", "X", "BUY", "OPENING", 10.0, 1.0, "t1"}, {"c1", "X", "SELL", "CLOSING", 12.0, 5.0, "t2"}},
         {{"c1", 2.0}}},
        {"matching runs oldest first whatever the map order",
         {{"z-open", "X", "BUY", "OPENING", 100.0, 1.0, "t1"},
          {"a-close", "X", "SELL", "CLOSING", 90.0, 1.0, "t2"}},
         {{"a-close", -10.0}}},
        {"opening fills are queued before any close is matched",
         {{"c1", "X", "SELL", "CLOSING", 120.0, 1.0, "t1"}, {"o1", "X", "BUY", "OPENING", 100.0, 1.0, "t2"}},
         {{"c1", 20.0}}},
        {"instruments keep separate queues",
         {{"o1", "X", "BUY", "OPENING", 100.0, 1.0, "t1"}, {"c1", "Y", "SELL", "CLOSING", 120.0, 1.0, "t2"}},
         {}},
        {"working orders take no part",
         {{"o1", "X", "BUY", "OPENING", 100.0, 1.0, "t1", "WORKING"},
          {"c1", "X", "SELL", "CLOSING", 120.0, 1.0, "t2"},
          {"c2", "X", "SELL", "CLOSING", 120.0, 1.0, "t3", std::nullopt}},
         {}},
        {"fills without a price, a quantity or an instrument are skipped",
         {{"o1", "X", "BUY", "OPENING", std::nullopt, 1.0, "t1"},
          {"o2", "X", "BUY", "OPENING", 100.0, 0.0, "t2"},
          {"o3", "", "BUY", "OPENING", 100.0, 1.0, "t3"},
          {"o4", std::nullopt, "BUY", "OPENING", 100.0, 1.0, "t4"},
          {"c1", "X", "SELL", "CLOSING", 120.0, 1.0, "t5"},
          {"c2", "X", "SELL", "CLOSING", std::nullopt, 1.0, "t6"},
          {"c3", "X", "SELL", "CLOSING", 120.0, std::nullopt, "t7"}},
         {}},
        {"orders without legs or position effect take no part",
         {{"o1", "X", "BUY", "OPENING", 100.0, 1.0, "t1", "FILLED", false},
          {"o2", "X", "BUY", std::nullopt, 100.0, 1.0, "t2"},
          {"c1", "X", "SELL", "CLOSING", 120.0, 1.0, "t3"},
          {"c2", "X", "SELL", std::nullopt, 120.0, 1.0, "t4"}},
         {}},
        {"every finished status counts",
         {{"o1", "X", "BUY", "OPENING", 100.0, 1.0, "t1", "EXPIRED"},
          {"c1", "X", "SELL", "CLOSING", 101.0, 1.0, "t2", "CANCELED"}},
         {{"c1", 1.0}}},
    };
    // unordered_map equality ignores order but needs the same keys, so a missing entry and an
    // entry of 0 are not the same.
    for (const auto& c : cases) EXPECT_EQ(realised(c.fills), c.expected) << c.name;
}

TEST(RealisedPnlTest, LotDustBelowOneTenThousandthIsDropped) {
    // 0.3 - 0.1 - 0.2 leaves a rounding rest far below the dust limit: the next close sees an
    // empty queue and realises nothing more.
    const auto result = realised({{"o1", "X", "BUY", "OPENING", 10.0, 0.3, "t1"},
                                  {"c1", "X", "SELL", "CLOSING", 11.0, 0.1, "t2"},
                                  {"c2", "X", "SELL", "CLOSING", 11.0, 0.2, "t3"},
                                  {"c3", "X", "SELL", "CLOSING", 50.0, 1.0, "t4"}});
    // Three entries: c3 still gets one, with 0, because its instrument's queue existed.
    ASSERT_EQ(result.size(), 3u);
    EXPECT_NEAR(result.at("c1"), 0.1, 1e-9);
    EXPECT_NEAR(result.at("c2"), 0.2, 1e-9);
    EXPECT_EQ(result.at("c3"), 0.0);
}

// The refs are passed close first, unsorted, and the close still matches the opening: 103 - 100 =
// 3.
TEST(RealisedPnlTest, OrderKeyedByOrderIdWhenItHasNoChain) {
    Order open = order_of({"x", "X", "BUY", "OPENING", 100.0, 1.0, "t1"});
    Order close = order_of({"x", "X", "SELL", "CLOSING", 103.0, 1.0, "t2"});
    // With no chain id, the result is keyed by orderId instead.
    close.orderChainId.reset();
    close.orderId = "plain-id";
    const auto result = realised_pnl({&close, &open});
    EXPECT_EQ(result, (std::unordered_map<std::string, double>{{"plain-id", 3.0}}));
}

}  // namespace
}  // namespace pelbrook::tui
