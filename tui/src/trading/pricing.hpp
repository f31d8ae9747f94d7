#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/instrument_grid.hpp"
#include "core/src/order_request.hpp"

namespace pelbrook::tui {

struct App;

// The grid of `symbol`'s instrument as far as the broker told us.
InstrumentGrid grid_for(const App& app, std::string_view symbol);

// `price` with the decimals of `symbol`'s instrument; "--" when absent.
std::string price_text(const App& app, std::string_view symbol, std::optional<double> price);

// Where a hotkey price starts from and how far it moves.
struct PriceOffset {
    std::optional<double> price;
    std::optional<std::int64_t> ticks;
};

// The limit price of a hotkey order on `side`: the ask for a buy, the bid for a sell (the last
// trade when that side is missing), moved by `offset` and put on the grid (buys up, sells down).
// Refused with the reason in words when there is no usable quote, the quote is older than the
// configured limit or looks wrong, or the price would be too far from it.
std::expected<Decimal, std::string> hotkey_price(const App& app, std::string_view symbol, Side side,
                                                 PriceOffset offset,
                                                 std::chrono::steady_clock::time_point now);

// Whether a price the trader typed may be sent: positive, finite, and — when the symbol has a
// quote — within the configured distance of it. The reason in words when not.
std::expected<void, std::string> check_typed_price(const App& app, std::string_view symbol, Side side,
                                                   double price);

}  // namespace pelbrook::tui
