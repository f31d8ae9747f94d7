#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "core/src/ibkr/contract.hpp"
#include "tests/sim/tws/front_fixture.hpp"
#include "tests/support/stream_items.hpp"

// The demo market's quotes over the TWS front: a subscription answers with the kind of data,
// the instrument's minimum tick and its quote, and moves of the quote follow as ticks. NVDA is
// served as delayed data only, as a gateway serves a login without a live subscription to it.

namespace {

using namespace front_test;
using Item = tws::MarketDataItem;
using Kind = tws::Next<Item>::Kind;

// How a line ended: the number of items before, and the failure text.
std::pair<std::size_t, std::string> drain_items(tws::Stream<Item>& stream) {
    std::size_t count = 0;
    for (;;) {
        auto next = stream.next(long_wait);
        if (next.kind != Kind::Item) return {count, next.error.message};
        ++count;
    }
}

// Price ticks by tick type.
std::map<int, double> prices(const std::vector<Item>& items) {
    std::map<int, double> out;
    for (const auto& item : items) {
        if (auto* tick = std::get_if<tws::TickPrice>(&item); tick && tick->price)
            out[tick->tick_type] = *tick->price;
    }
    return out;
}

TEST_F(TwsFrontTest, QuotesOfTheMarketReachASubscribedClientAsTicks) {
    auto client = raw_client(71);
    ASSERT_TRUE(client);
    auto line = client->request_market_data(pelbrook::ibkr::stock_contract("AAPL"));
    ASSERT_TRUE(line);
    auto first = pelbrook::testing::take(*line, 5, long_wait);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(std::get<tws::MarketDataType>(first[0]).type, 1);
    EXPECT_EQ(std::get<tws::TickReqParams>(first[1]).min_tick, quote("AAPL").tick);
    auto now = quote("AAPL");
    EXPECT_EQ(prices(first), (std::map<int, double>{{1, now.bid}, {2, now.ask}, {4, now.last}}));
    EXPECT_EQ(std::get<tws::TickPrice>(first[2]).size, 100);

    ASSERT_TRUE(market_->set_quote("AAPL", 190.10, 190.14));
    EXPECT_EQ(prices(pelbrook::testing::take(*line, 2, long_wait)),
              (std::map<int, double>{{1, 190.10}, {2, 190.14}}));
}

TEST_F(TwsFrontTest, NvdaComesDelayedWhenAskedForAndUnknownSymbolsHaveNoMarketData) {
    auto client = raw_client(72);
    ASSERT_TRUE(client);
    auto refused = client->request_market_data(pelbrook::ibkr::stock_contract("NVDA"));
    ASSERT_TRUE(refused);
    auto got = drain_items(*refused);
    EXPECT_EQ(got.second, "no market data: Requested market data is not subscribed.");

    ASSERT_TRUE(client->request_market_data_type(tws::DataType::Delayed));
    auto delayed = client->request_market_data(pelbrook::ibkr::stock_contract("NVDA"));
    ASSERT_TRUE(delayed);
    auto items = pelbrook::testing::take(*delayed, 6, long_wait);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(std::get<tws::MarketDataType>(items[0]).type, 3);
    EXPECT_EQ(std::get<tws::ErrorNotice>(items[1]).code, 10167);
    auto now = quote("NVDA");
    EXPECT_EQ(prices(items), (std::map<int, double>{{66, now.bid}, {67, now.ask}, {68, now.last}}));
    // Live symbols stay live on a connection that asked for delayed data.
    auto live = client->request_market_data(pelbrook::ibkr::stock_contract("MSFT"));
    ASSERT_TRUE(live);
    auto msft = pelbrook::testing::take(*live, 1, long_wait);
    ASSERT_EQ(msft.size(), 1u);
    EXPECT_EQ(std::get<tws::MarketDataType>(msft[0]).type, 1);

    auto unknown = client->request_market_data(pelbrook::ibkr::stock_contract("NOPE"));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(drain_items(*unknown).second,
              "no market data: No security definition has been found for the request");
}

}  // namespace
