/*
 * Checks that listeners registered with `subscribe` receive the market's changes as `Change`
 * variants (quote, order, position, figures), in the order the market makes them, and that nothing
 * arrives after `unsubscribe`. A helper turns each change into a short kind name, so a whole
 * sequence can be compared as a list of strings. The cases cover a quote that crosses a working
 * limit, a position closed to zero, a listener that places an order from inside its own callback,
 * and orders traded from several threads at once.
 */
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/market/market.hpp"

namespace pelbrook::sim::market {
namespace {

// Any alternative other than Quote, Order or Position falls through to "figures".
const char* kind(const Change& c) {
    return std::visit(
        [](const auto& v) -> const char* {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, change::Quote>) return "quote";
            if constexpr (std::is_same_v<T, change::Order>) return "order";
            if constexpr (std::is_same_v<T, change::Position>) return "position";
            return "figures";
        },
        c);
}

TEST(MarketListeners, ACrossingQuoteReportsQuoteOrderPositionFigures) {
    auto market = Market::demo(1);
    // Pins AAPL so that the 190 buy limit sits below the 200.02 ask and rests as a working order.
    ASSERT_TRUE(market->set_quote("AAPL", 200.00, 200.02));
    OrderRequest r{.account = "DU1000002",
                   .symbol = "AAPL",
                   .side = Side::Buy,
                   .type = OrderType::Limit,
                   .quantity = 3,
                   .limit_price = 190.0};
    // Placed before subscribing, so the order's own placement is not among the changes seen.
    ASSERT_TRUE(market->place(r));
    std::vector<Change> seen;
    // The returned token is the only handle for removing this listener later.
    int token = market->subscribe([&](const Change& c) { seen.push_back(c); });
    // The new ask of 189.02 is at or below the 190 limit, so this quote fills the order.
    ASSERT_TRUE(market->set_quote("AAPL", 189.00, 189.02));
    std::vector<std::string> kinds;
    for (const auto& c : seen) kinds.push_back(kind(c));
    // The fill with the last price it made, then the revaluation of every AAPL position with
    // its account's figures.
    EXPECT_EQ(kinds, (std::vector<std::string>{"quote", "order", "quote", "position", "figures", "position",
                                               "position", "figures", "figures"}));
    // The second quote carries the trade: `last` is the 189.02 ask the buy filled at, while `bid`
    // is the new 189.00.
    auto traded = std::get<change::Quote>(seen[2]).instrument;
    EXPECT_EQ(traded.last, 189.02);
    EXPECT_EQ(traded.bid, 189.00);
    // DU1000002 holds no AAPL in the demo, so the new position is exactly the 3 shares bought.
    auto bought = std::get<change::Position>(seen[3]).position;
    EXPECT_EQ(bought.account, "DU1000002");
    EXPECT_EQ(bought.quantity, 3);

    market->unsubscribe(token);
    seen.clear();
    // A step moves prices, yet an unsubscribed listener must receive nothing from it.
    market->step();
    EXPECT_TRUE(seen.empty());
}

TEST(MarketListeners, AFlatPositionIsReportedOnceWithQuantityZero) {
    auto market = Market::demo(1);
    std::vector<MarketPosition> positions;
    int token = market->subscribe([&](const Change& c) {
        if (auto p = std::get_if<change::Position>(&c)) positions.push_back(p->position);
    });
    // U2000001 holds 10 NVDA in the demo, so closing all of it yields a single position change
    // with quantity 0, and `positions` then leaves it out.
    ASSERT_TRUE(market->close_position("U2000001", "NVDA"));
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].quantity, 0);
    EXPECT_TRUE(market->positions("U2000001").empty());
    market->unsubscribe(token);
}

TEST(MarketListeners, AListenerMayTradeAndItsChangesFollow) {
    auto market = Market::demo(1);
    std::vector<std::string> kinds;
    bool placed = false;
    int token = market->subscribe([&](const Change& c) {
        kinds.push_back(kind(c));
        // The flag limits the listener to one order, however many quotes arrive.
        if (!placed && std::holds_alternative<change::Quote>(c)) {
            placed = true;
            // A MSFT buy limited at 1.0 cannot fill, so the only change it adds is the order
            // itself, reported after the quote that triggered it.
            EXPECT_TRUE(market->place({.account = "DU1000001",
                                       .symbol = "MSFT",
                                       .side = Side::Buy,
                                       .type = OrderType::Limit,
                                       .quantity = 1,
                                       .limit_price = 1.0}));
        }
    });
    ASSERT_TRUE(market->set_quote("EURUSD", 1.1, 1.1001));
    EXPECT_EQ(kinds, (std::vector<std::string>{"quote", "order"}));
    market->unsubscribe(token);
}

// Orders traded from several threads reach the listener in the order they changed: every
// order's versions arrive rising, and none is lost.
TEST(MarketListeners, ChangesFromManyThreadsArriveInOrder) {
    auto market = Market::demo(5);
    // The listener may be called from any of the trading threads, so the map is guarded.
    std::mutex seen_mutex;
    std::map<std::int64_t, std::vector<std::int64_t>> versions;
    int token = market->subscribe([&](const Change& c) {
        if (auto o = std::get_if<change::Order>(&c)) {
            std::lock_guard lock(seen_mutex);
            versions[o->order.id].push_back(o->order.version);
        }
    });
    // Each trader writes only its own vector, so these need no lock.
    std::vector<std::int64_t> placed_ids[2];
    {
        // The jthreads join when this block ends, so all trading is finished before the listener
        // is removed and the results are read.
        std::vector<std::jthread> traders;
        for (int t = 0; t < 2; ++t) {
            traders.emplace_back([&, t] {
                for (int i = 0; i < 150; ++i) {
                    auto o = market->place({.account = "DU1000001",
                                            .symbol = "EURUSD",
                                            .side = i % 2 ? Side::Buy : Side::Sell,
                                            .type = OrderType::Limit,
                                            .quantity = 1000,
                                            .limit_price = i % 2 ? 1.0840 : 1.0851});
                    ASSERT_TRUE(o);
                    placed_ids[t].push_back(o->id);
                    // Every third order is cancelled; the result is ignored because the order may
                    // already have filled.
                    if (i % 3 == 0) (void)market->cancel(o->id);
                }
            });
        }
        // A third thread steps the walk at the same time, so working limits can fill while orders
        // are being placed and cancelled.
        traders.emplace_back([&] {
            for (int i = 0; i < 300; ++i) market->step();
        });
    }
    market->unsubscribe(token);
    for (const auto& ids : placed_ids) {
        for (auto id : ids) {
            // The last version the listener saw must equal the order's stored version, which shows
            // that no later change was dropped.
            auto final_version = market->order(id)->version;
            const auto& seen = versions[id];
            ASSERT_FALSE(seen.empty()) << id;
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << id;
            EXPECT_EQ(seen.back(), final_version) << id;
        }
    }
}

}  // namespace
}  // namespace pelbrook::sim::market
