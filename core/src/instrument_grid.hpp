#pragma once

#include <optional>

#include "core/src/decimal.hpp"
#include "core/src/types.hpp"

namespace pelbrook {

// The steps an instrument's prices and quantities move in, as far as the broker told us.
struct InstrumentGrid {
    // `priceIncrement`, else one unit of the last of `precision` decimals; absent when neither
    // is known.
    std::optional<Decimal> price_step;
    // `quantityIncrement`, else `lotSize`; whole units when neither is known.
    Decimal quantity_step{1, 0};
    // Decimals to show prices with: `precision`, else the price step's, else 2.
    int price_decimals = 2;

    bool operator==(const InstrumentGrid&) const = default;
};

// The grid of `instrument`; the defaults above when it is absent or tells nothing.
InstrumentGrid grid_of(const Instrument* instrument);

// Which way a price off the grid moves: up for buys and down for sells, so an order stays at
// least as marketable as asked.
enum class Rounding { Up, Down };

// `price` on the grid. Without a known step the price is only freed of binary noise (rounded to
// eight decimals). Absent for a price that is not finite or too large to write exactly.
std::optional<Decimal> price_on_grid(double price, const InstrumentGrid& grid, Rounding rounding);

// `quantity` rounded down to the quantity step (never up: a close must not exceed the position).
// Absent when not finite or too large.
std::optional<Decimal> quantity_on_grid(double quantity, const InstrumentGrid& grid);

// A step as an exact decimal (0.01, 0.25, 0.00001); absent for a step that is not positive, not
// finite or finer than ten decimals.
std::optional<Decimal> step_from_double(double step);

}  // namespace pelbrook
