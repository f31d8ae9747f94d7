/*
 * Tests market data lines against the loopback server, using instruments listed through the
 * simulator. The bid, ask and last of a listed quote, with their sizes, become the first ticks of
 * a new line, and listing a changed quote pushes only the changes. The fixture helper ticker_id
 * reads the simulator's log of requests, so each test calls it only after the line has delivered
 * items.
 */
#include <gtest/gtest.h>

#include "sim/tws/quote_lines.hpp"
#include "tests/support/stream_items.hpp"
#include "tests/tws/sim_fixture.hpp"

// Market data lines against the loopback server: what the subscription sends, the ticks that
// come back (live, delayed, none), notices on the ticker, and cancelling.

namespace {

using Item = tws::MarketDataItem;
using ItemKind = tws::Next<Item>::Kind;

// A listed instrument with minimum tick 0.01, which a line's TickReqParams item echoes.
// delayed_only lists it for delayed data alone.
pelbrook::sim::QuotedInstrument listed(std::string symbol, int con_id, pelbrook::sim::TickerQuote quote,
                                       bool delayed_only = false) {
    return {std::move(symbol), con_id, 0.01, delayed_only, quote};
}

// Bid, ask and last, then their sizes. A line's first ticks are types 1, 2 and 4, carrying
// 189.52/300, 189.55/200 and 189.53/100.
const pelbrook::sim::TickerQuote aapl_quote{189.52, 189.55, 189.53, 300, 200, 100};

class ClientMarketData : public SimTest {
protected:
    // The ticker id of the latest subscription, as the server saw it.
    int ticker_id() {
        // Walks back from the newest request, so after several subscriptions the latest ticker id
        // wins. Field 2 of a market data request is its ticker id; 0 means none was seen.
        auto requests = sim->requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->msg_id == tws::outgoing::req_mkt_data) return std::stoi(it->fields.at(2));
        }
        return 0;
    }
};

TEST_F(ClientMarketData, SubscriptionGetsTypeMinimumTickQuoteThenChanges) {
    sim->list_quote(listed("AAPL", 265598, aapl_quote));
    auto client = connect();
    ASSERT_TRUE(client);
    auto line = client->request_market_data(stock("AAPL"));
    ASSERT_TRUE(line);
    // Items arriving prove the server has handled the request, so ticker_id() is read only after
    // them.
    auto first = pelbrook::testing::take(*line, 5, long_wait);
    int t = ticker_id();
    auto request = sim->wait_for_request(tws::outgoing::req_mkt_data, long_wait);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->fields, (std::vector<std::string>{"1",   "11",    std::to_string(t),
                                                         "0",   "AAPL",  "STK",
                                                         "",    "0",     "",
                                                         "",    "SMART", "",
                                                         "USD", "",      "",
                                                         "0",   "",      "0",
                                                         "0",   ""}));
    EXPECT_EQ(first,
              (std::vector<Item>{tws::MarketDataType{t, 1}, tws::TickReqParams{t, 0.01, "", 3},
                                 tws::TickPrice{t, 1, 189.52, 300, {}}, tws::TickPrice{t, 2, 189.55, 200, {}},
                                 tws::TickPrice{t, 4, 189.53, 100, {}}}));

    // Only what moved is sent; a bid of -1 is no bid.
    auto moved = aapl_quote;
    moved.bid = -1;
    moved.bid_size = 0;
    moved.last = 189.54;
    sim->list_quote(listed("AAPL", 265598, moved));
    // The ask did not move, so only two ticks come: the bid of -1 arrives as no price with size 0,
    // and the new last arrives as 189.54.
    EXPECT_EQ(pelbrook::testing::take(*line, 2, long_wait),
              (std::vector<Item>{tws::TickPrice{t, 1, std::nullopt, 0, {}},
                                 tws::TickPrice{t, 4, 189.54, 100, {}}}));

    line->cancel();
    auto cancel = sim->wait_for_request(tws::outgoing::cancel_mkt_data, long_wait);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->fields, (std::vector<std::string>{"2", "1", std::to_string(t)}));
    // Once cancelled, the line reports Ended instead of Waiting.
    EXPECT_EQ(line->try_next().kind, ItemKind::Ended);
}

TEST_F(ClientMarketData, ByContractIdAndAfterASymbolChange) {
    sim->list_quote(listed("AAPL", 265598, aapl_quote));
    sim->list_quote(listed("MSFT", 272093, {415.1, 415.14, 415.12, 100, 100, 5}));
    auto client = connect();
    ASSERT_TRUE(client);
    // The contract has only an id and an exchange, and the simulator finds MSFT by that id.
    tws::Contract by_id;
    by_id.con_id = 272093;
    by_id.exchange = "SMART";
    {
        auto msft = client->request_market_data(by_id);
        ASSERT_TRUE(msft);
        auto items = pelbrook::testing::take(*msft, 5, long_wait);
        ASSERT_EQ(items.size(), 5u);
        EXPECT_EQ(std::get<tws::TickPrice>(items[2]).price, 415.1);
    }
    // The block ended the line without calling cancel(), and a cancel request still reached the
    // server.
    auto cancelled = sim->wait_for_request(tws::outgoing::cancel_mkt_data, long_wait);
    ASSERT_TRUE(cancelled);

    auto aapl = client->request_market_data(stock("AAPL"));
    ASSERT_TRUE(aapl);
    auto items = pelbrook::testing::take(*aapl, 5, long_wait);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(std::get<tws::TickPrice>(items[2]).price, 189.52);
    // The new line got a ticker id other than the cancelled one.
    EXPECT_NE(cancelled->fields.at(2), std::to_string(ticker_id()));
    // The cancelled line's symbol moving reaches the new line no more.
    sim->list_quote(listed("MSFT", 272093, {416, 416.1, 416.05, 100, 100, 5}));
    sim->list_quote(listed("AAPL", 265598, {190, 190.03, 190.01, 300, 200, 100}));
    auto next = aapl->next(long_wait);
    ASSERT_EQ(next.kind, ItemKind::Item);
    // The next tick is AAPL's new bid of 190, so nothing from MSFT's change came through.
    EXPECT_EQ(std::get<tws::TickPrice>(*next.item).price, 190.0);
}

TEST_F(ClientMarketData, DelayedDataWhenAskedForOtherwiseNoMarketData) {
    sim->list_quote(listed("NVDA", 4815747, {121.4, 121.42, 121.41, 100, 100, 100}, true));
    auto client = connect();
    ASSERT_TRUE(client);
    {
        // A delayed-only instrument asked for as live data yields one notice with code 354, and
        // then the line fails.
        auto live_only = client->request_market_data(stock("NVDA"));
        ASSERT_TRUE(live_only);
        auto got = drain(*live_only);
        EXPECT_EQ(got.end, ItemKind::Failed);
        EXPECT_EQ(got.error, "no market data: Requested market data is not subscribed.");
        ASSERT_EQ(got.items.size(), 1u);
        EXPECT_EQ(std::get<tws::ErrorNotice>(got.items[0]).code, 354);
    }

    ASSERT_TRUE(client->request_market_data_type(tws::DataType::Delayed));
    auto delayed = client->request_market_data(stock("NVDA"));
    ASSERT_TRUE(delayed);
    auto items = pelbrook::testing::take(*delayed, 6, long_wait);
    ASSERT_EQ(items.size(), 6u);
    // Type 3 marks delayed data, matching the third field of the type request checked below.
    EXPECT_EQ(std::get<tws::MarketDataType>(items[0]).type, 3);
    auto warning = std::get<tws::ErrorNotice>(items[1]);
    EXPECT_EQ(warning.code, 10167);
    EXPECT_TRUE(std::holds_alternative<tws::TickReqParams>(items[2]));
    std::vector<int> types;
    for (std::size_t i = 3; i < items.size(); ++i)
        types.push_back(std::get<tws::TickPrice>(items[i]).tick_type);
    // The delayed line uses tick types 66, 67 and 68 where the live line got 1, 2 and 4.
    EXPECT_EQ(types, (std::vector<int>{66, 67, 68}));
    // Nothing follows the six items while the quote stays the same.
    EXPECT_EQ(delayed->try_next().kind, ItemKind::Waiting);
    auto type_request = sim->wait_for_request(tws::outgoing::req_market_data_type, long_wait);
    ASSERT_TRUE(type_request);
    EXPECT_EQ(type_request->fields, (std::vector<std::string>{"59", "1", "3"}));
}

TEST_F(ClientMarketData, UnknownSymbolAndRefusedLinesFail) {
    auto client = connect();
    ASSERT_TRUE(client);
    auto unknown = client->request_market_data(stock("NOPE"));
    ASSERT_TRUE(unknown);
    auto got = drain(*unknown);
    EXPECT_EQ(got.end, ItemKind::Failed);
    EXPECT_EQ(got.error, "no market data: No security definition has been found for the request");

    struct Case {
        int code;
        bool fails;
    };
    sim->list_quote(listed("AAPL", 265598, aapl_quote));
    // Notices 10168 and 322 end the line with a failure. After 10089 and 10090, the line passes
    // the notice on and stays open.
    for (auto c : {Case{10168, true}, Case{322, true}, Case{10089, false}, Case{10090, false}}) {
        auto line = client->request_market_data(stock("AAPL"));
        ASSERT_TRUE(line);
        ASSERT_EQ(pelbrook::testing::take(*line, 5, long_wait).size(), 5u);
        sim->send_notice(ticker_id(), c.code, "market data notice");
        auto next = line->next(long_wait);
        ASSERT_EQ(next.kind, ItemKind::Item) << c.code;
        EXPECT_EQ(std::get<tws::ErrorNotice>(*next.item).code, c.code);
        // A short wait suffices for the open cases, where Waiting shows only that no failure came
        // within 50 ms.
        EXPECT_EQ(line->next(c.fails ? long_wait : std::chrono::milliseconds(50)).kind,
                  c.fails ? ItemKind::Failed : ItemKind::Waiting)
            << c.code;
    }
}

}  // namespace
