#include "core/src/instrument_grid.hpp"

#include <cmath>

namespace pelbrook {

namespace {

constexpr int finest_step_scale = 10;
constexpr int noise_free_scale = 8;
// How close a price must be to a grid line to count as on it: far below any real tick, far
// above the binary error of a double near a grid line.
constexpr long double on_line = 1e-6L;

// 10^n, wide enough to scale a double price by its step without losing digits.
long double scale_factor(int n) {
    long double value = 1;
    for (int i = 0; i < n; ++i) value *= 10;
    return value;
}

// `value` / `step` in steps, rounded the asked way, or to the nearest line when it is on one.
std::optional<Decimal> snap(double value, const Decimal& step, bool up) {
    if (!std::isfinite(value) || step.units <= 0) return std::nullopt;
    const long double steps = static_cast<long double>(value) * scale_factor(step.scale) / step.units;
    const long double nearest = std::round(steps);
    const long double chosen = std::fabs(steps - nearest) < on_line ? nearest : (up ? std::ceil(steps) : std::floor(steps));
    const long double units = chosen * step.units;
    if (!(std::fabs(units) < 9.2e18L)) return std::nullopt;
    return Decimal{static_cast<std::int64_t>(units), step.scale}.normalized();
}

}  // namespace

std::optional<Decimal> step_from_double(double step) {
    if (!std::isfinite(step) || !(step > 0)) return std::nullopt;
    for (int scale = 0; scale <= finest_step_scale; ++scale) {
        const long double scaled = static_cast<long double>(step) * scale_factor(scale);
        const long double whole = std::round(scaled);
        if (whole >= 1 && std::fabs(scaled - whole) < on_line * whole) {
            if (whole >= 9.2e18L) return std::nullopt;
            return Decimal{static_cast<std::int64_t>(whole), scale};
        }
    }
    return std::nullopt;
}

InstrumentGrid grid_of(const Instrument* instrument) {
    InstrumentGrid grid;
    if (instrument == nullptr) return grid;
    if (instrument->priceIncrement) grid.price_step = step_from_double(*instrument->priceIncrement);
    const auto precision = instrument->precision;
    const bool usable_precision = precision && *precision >= 0 && *precision <= finest_step_scale;
    if (!grid.price_step && usable_precision) grid.price_step = Decimal{1, *precision};
    if (usable_precision) {
        grid.price_decimals = *precision;
    } else if (grid.price_step) {
        grid.price_decimals = grid.price_step->normalized().scale;
    }
    std::optional<Decimal> quantity_step;
    if (instrument->quantityIncrement) quantity_step = step_from_double(*instrument->quantityIncrement);
    if (!quantity_step && instrument->lotSize) quantity_step = step_from_double(*instrument->lotSize);
    if (quantity_step) grid.quantity_step = *quantity_step;
    return grid;
}

std::optional<Decimal> price_on_grid(double price, const InstrumentGrid& grid, Rounding rounding) {
    if (grid.price_step) return snap(price, *grid.price_step, rounding == Rounding::Up);
    return decimal_from_double(price, noise_free_scale);
}

std::optional<Decimal> quantity_on_grid(double quantity, const InstrumentGrid& grid) {
    if (!std::isfinite(quantity)) return std::nullopt;
    const double magnitude = std::fabs(quantity);
    auto snapped = snap(magnitude, grid.quantity_step, false);
    if (!snapped) return std::nullopt;
    if (quantity < 0) snapped->units = -snapped->units;
    return snapped;
}

}  // namespace pelbrook
