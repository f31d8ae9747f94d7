/*
 * Tests quote_event, which turns one market data item for a symbol into an optional broker event.
 * Price ticks of the bid, ask and last types, live or delayed, become a PriceUpdate with one price
 * set and the delayed flag set to match. A market data type switch yields an empty PriceUpdate
 * carrying only the new delayed flag. A non-zero minimum tick becomes an Instruments event. Absent
 * prices, other tick types, sizes, a zero minimum tick and error notices yield nothing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/src/ibkr/quote_thread.hpp"

namespace pelbrook::ibkr {
namespace {

// Builds an expected quote with the symbol fixed to "AAPL", the same symbol each test passes to
// quote_event.
PriceQuote quote(std::optional<double> bid, std::optional<double> ask, std::optional<double> last,
                 std::optional<bool> delayed) {
    PriceQuote q;
    q.bid = bid;
    q.ask = ask;
    q.last = last;
    q.symbol = "AAPL";
    q.delayed = delayed;
    return q;
}

// Ticker id and size are fixed; only the tick type and the price vary between cases.
tws::TickPrice tick(int type, std::optional<double> price) {
    return tws::TickPrice{.ticker_id = 1, .tick_type = type, .price = price, .size = 100, .attribs = {}};
}

TEST(QuoteEvent, PriceTicksBecomeQuoteChanges) {
    struct Case {
        const char* name;
        tws::MarketDataItem item;
        std::optional<BrokerEvent> want;
    };
    const Case cases[] = {
        {"live bid", tick(1, 189.9), event::PriceUpdate{quote(189.9, std::nullopt, std::nullopt, false)}},
        {"live ask", tick(2, 190.1), event::PriceUpdate{quote(std::nullopt, 190.1, std::nullopt, false)}},
        {"live last", tick(4, 190), event::PriceUpdate{quote(std::nullopt, std::nullopt, 190, false)}},
        {"delayed bid", tick(66, 189.5), event::PriceUpdate{quote(189.5, std::nullopt, std::nullopt, true)}},
        {"delayed last", tick(68, 189.6), event::PriceUpdate{quote(std::nullopt, std::nullopt, 189.6, true)}},
        {"no bid now (-1 on the wire)", tick(1, std::nullopt), std::nullopt},
        {"high is not shown", tick(6, 195), std::nullopt},
        {"a size alone", tws::TickSize{1, 0, 300}, std::nullopt},
        {"delayed data from now on", tws::MarketDataType{1, 3},
         event::PriceUpdate{quote(std::nullopt, std::nullopt, std::nullopt, true)}},
        {"live data from now on", tws::MarketDataType{1, 1},
         event::PriceUpdate{quote(std::nullopt, std::nullopt, std::nullopt, false)}},
        {"no minimum tick", tws::TickReqParams{1, 0, "", 0}, std::nullopt},
        {"a warning on the line", tws::ErrorNotice{1, 10167, "Displaying delayed market data", ""},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares optionals, so a nullopt want means the item must produce no event at all.
        EXPECT_EQ(quote_event("AAPL", c.item), c.want);
    }
}

// A 0.05 minimum tick becomes the price increment of exactly one instrument, named by the symbol
// argument.
TEST(QuoteEvent, MinimumTickBecomesTheInstrumentsPriceIncrement) {
    auto got = quote_event("AAPL", tws::TickReqParams{1, 0.05, "9c0001", 3});
    ASSERT_TRUE(got);
    const auto* instruments = std::get_if<event::Instruments>(&*got);
    ASSERT_TRUE(instruments);
    ASSERT_EQ(instruments->instruments.size(), 1u);
    EXPECT_EQ(instruments->instruments[0].symbol, "AAPL");
    EXPECT_EQ(instruments->instruments[0].priceIncrement, 0.05);
}

}  // namespace
}  // namespace pelbrook::ibkr
