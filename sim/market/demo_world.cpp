/*
 * Seeds a book with three accounts, five listings, four opening positions and two resting limit
 * orders. Listings go in before positions and orders because order checks and figures look up each
 * symbol's quote. The changes from placing the orders are collected in a local vector and
 * discarded.
 */
#include "sim/market/demo_world.hpp"

namespace pelbrook::sim::market {

namespace {

// Builds a stock listing with two decimals, a tick of 0.01 and margin rate 0.5; the mid becomes
// the anchor, so 2 spread ticks means a 0.02 spread around it.
Listing stock(std::int64_t id, const char* symbol, const char* description, double mid, int spread_ticks) {
    return Listing{.quote = {.id = id,
                             .symbol = symbol,
                             .description = description,
                             .type = "STOCK",
                             .precision = 2,
                             .tick = 0.01},
                   .anchor = mid,
                   .spread_ticks = spread_ticks,
                   .margin_rate = 0.5};
}

}  // namespace

void populate_demo_world(Book& book, std::int64_t now_ms) {
    // Starting cash only; the positions added below move no cash.
    book.add_account({.id = "DU1000001", .paper = true, .cash = 100'000});
    book.add_account({.id = "DU1000002", .paper = true, .cash = 50'000});
    book.add_account({.id = "U2000001", .paper = false, .cash = 25'000});

    book.add_listing(stock(3001, "AAPL", "Apple Inc.", 189.51, 2));
    book.add_listing(stock(3002, "MSFT", "Microsoft Corporation", 415.12, 4));
    book.add_listing(stock(3003, "TSLA", "Tesla, Inc.", 242.33, 6));
    book.add_listing(stock(3004, "NVDA", "NVIDIA Corporation", 121.41, 2));
    // A five-decimal listing with a tick of 0.00001, an 8-tick spread of 0.00008 and a margin rate
    // of 0.05.
    book.add_listing(Listing{.quote = {.id = 3005,
                                       .symbol = "EURUSD",
                                       .description = "Euro vs US Dollar",
                                       .type = "FOREX",
                                       .precision = 5,
                                       .tick = 0.00001},
                             .anchor = 1.08456,
                             .spread_ticks = 8,
                             .margin_rate = 0.05});

    book.add_position("DU1000001", "AAPL", 100, 187.25);
    book.add_position("DU1000001", "MSFT", -20, 418.00);
    book.add_position("DU1000002", "TSLA", 50, 238.10);
    // Both orders below reduce these positions, so lacks_funds finds nothing opening and they
    // pass. Their limits sit far from the quotes, so neither crosses: the buy at 300.00 against an
    // ask near 415, and the sell at 320.00 against a bid near 242.
    book.add_position("U2000001", "NVDA", 10, 118.75);

    // The random walk keeps prices within a few percent of where they start, so these rest.
    std::vector<Change> unseen;
    (void)book.place({.account = "DU1000001",
                      .symbol = "MSFT",
                      .side = Side::Buy,
                      .type = OrderType::Limit,
                      .quantity = 10,
                      .limit_price = 300.00,
                      .tif = "DAY"},
                     now_ms, unseen);
    (void)book.place({.account = "DU1000002",
                      .symbol = "TSLA",
                      .side = Side::Sell,
                      .type = OrderType::Limit,
                      .quantity = 10,
                      .limit_price = 320.00,
                      .tif = "GTC"},
                     now_ms, unseen);
}

}  // namespace pelbrook::sim::market
