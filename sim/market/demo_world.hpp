#pragma once

#include <cstdint>

#include "sim/market/book.hpp"

namespace pelbrook::sim::market {

// Fills an empty book with the demo world: accounts DU1000001 and DU1000002 (paper) and
// U2000001 (live); AAPL, MSFT, TSLA, NVDA and EURUSD; a few open positions; and one working
// limit order per paper account, far enough from the market never to fill by itself.
void populate_demo_world(Book& book, std::int64_t now_ms);

}  // namespace pelbrook::sim::market
