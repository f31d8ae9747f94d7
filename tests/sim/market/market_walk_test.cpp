/*
 * Tests the demo market's seeded random walk and the demo world it starts from. On the walk side
 * it checks that a seed fixes the path, and that quotes stay positive, stay on their tick, keep
 * the bid below the ask and remain within 20% of their start. On the world side it checks the
 * accounts, instruments, holdings, the resting orders and the case-insensitive search. Helpers run
 * a fresh market for a given number of steps and compare bid and ask prices position by position.
 */
#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "sim/market/market.hpp"

namespace pelbrook::sim::market {
namespace {

// Each call builds its own market, so two calls with the same seed start from identical states.
std::vector<SimInstrument> after_steps(std::uint64_t seed, int steps) {
    auto market = Market::demo(seed);
    for (int i = 0; i < steps; ++i) market->step();
    return market->instruments();
}

// Compares by exact equality, relying on `instruments` listing instruments in the same order each
// time.
bool same_prices(const std::vector<SimInstrument>& a, const std::vector<SimInstrument>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].bid != b[i].bid || a[i].ask != b[i].ask) return false;
    }
    return true;
}

TEST(MarketWalk, TheSameSeedMovesTheSameWay) {
    EXPECT_TRUE(same_prices(after_steps(42, 200), after_steps(42, 200)));
    EXPECT_FALSE(same_prices(after_steps(42, 200), after_steps(43, 200)));
    // Even a single step moves at least one price.
    EXPECT_FALSE(same_prices(after_steps(42, 0), after_steps(42, 1)));
}

TEST(MarketWalk, QuotesStayOnTheTickPositiveAndNearTheirStart) {
    auto market = Market::demo(9);
    const auto start = market->instruments();
    for (int i = 0; i < 5000; ++i) {
        market->step();
        for (const auto& q : market->instruments()) {
            ASSERT_GT(q.bid, 0) << q.symbol;
            ASSERT_LT(q.bid, q.ask) << q.symbol;
            // The bid must be a whole number of ticks, within 1e-6 to allow for floating-point
            // error.
            double ticks = q.bid / q.tick;
            ASSERT_NEAR(ticks, std::round(ticks), 1e-6) << q.symbol << " " << q.bid;
        }
    }
    const auto end = market->instruments();
    for (std::size_t i = 0; i < start.size(); ++i) {
        // After 5000 steps each bid stays between 0.8 and 1.2 times its starting value.
        EXPECT_NEAR(end[i].bid / start[i].bid, 1.0, 0.2) << start[i].symbol;
    }
}

TEST(MarketWalk, TheDemoOrdersRestThroughALongWalk) {
    auto market = Market::demo(3);
    // The demo's limit orders sit far enough from the market that 20,000 steps neither fill them
    // nor add to them.
    for (int i = 0; i < 20000; ++i) market->step();
    for (const char* account : {"DU1000001", "DU1000002"}) {
        auto orders = market->orders(account);
        ASSERT_EQ(orders.size(), 1u) << account;
        EXPECT_EQ(orders.front().status, OrderStatus::Working) << account;
    }
}

TEST(MarketDemo, TheWorldAsDescribed) {
    auto market = Market::demo(1);
    std::vector<std::pair<std::string, bool>> accounts;
    for (const auto& a : market->accounts()) accounts.emplace_back(a.id, a.paper);
    EXPECT_EQ(accounts, (std::vector<std::pair<std::string, bool>>{
                            {"DU1000001", true}, {"DU1000002", true}, {"U2000001", false}}));

    std::set<std::string> symbols;
    for (const auto& i : market->instruments()) {
        symbols.insert(i.symbol);
        // FOREX instruments quote to 5 decimals and all others to 2.
        EXPECT_EQ(i.precision, i.type == "FOREX" ? 5 : 2) << i.symbol;
        EXPECT_EQ(market->instrument_by_id(i.id), i);
    }
    EXPECT_EQ(symbols, (std::set<std::string>{"AAPL", "MSFT", "TSLA", "NVDA", "EURUSD"}));

    struct Holding {
        std::string account;
        std::string symbol;
        double quantity;
    };
    for (const auto& h : std::vector<Holding>{{"DU1000001", "AAPL", 100},
                                              {"DU1000001", "MSFT", -20},
                                              {"DU1000002", "TSLA", 50},
                                              {"U2000001", "NVDA", 10}}) {
        bool found = false;
        for (const auto& p : market->positions(h.account))
            found |= p.symbol == h.symbol && p.quantity == h.quantity;
        EXPECT_TRUE(found) << h.account << " " << h.symbol;
    }
    auto working = market->orders("DU1000001");
    ASSERT_EQ(working.size(), 1u);
    EXPECT_EQ(working[0].symbol, "MSFT");
    EXPECT_EQ(working[0].side, Side::Buy);
    EXPECT_EQ(working[0].quantity, 10);
    // The demo's MSFT buy is limited below 80% of the bid, which keeps it resting.
    EXPECT_LT(*working[0].limit_price, market->instrument("MSFT")->bid * 0.8);
}

TEST(MarketDemo, SearchMatchesSymbolOrDescriptionIgnoringCase) {
    auto market = Market::demo(1);
    auto symbols = [&](const std::string& text) {
        std::vector<std::string> found;
        for (const auto& i : market->search(text)) found.push_back(i.symbol);
        return found;
    };
    EXPECT_EQ(symbols("aap"), std::vector<std::string>{"AAPL"});
    // Matching is by substring of symbol or description, ignoring case; results follow the
    // instruments' own order.
    EXPECT_EQ(symbols("corporation"), (std::vector<std::string>{"MSFT", "NVDA"}));
    EXPECT_EQ(symbols("euro"), std::vector<std::string>{"EURUSD"});
    EXPECT_TRUE(symbols("nothing like it").empty());
}

}  // namespace
}  // namespace pelbrook::sim::market
