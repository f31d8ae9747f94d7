#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelbrook {

// An exact decimal number, `units` × 10^−`scale`: prices and quantities are formed and sent as
// decimals so that a price on a 0.01 grid goes out as "99.59", never as a binary neighbour.
struct Decimal {
    std::int64_t units = 0;
    int scale = 0;

    // The shortest exact text: "99.59", "1.0856", "100", "-0.5".
    std::string text() const;
    // The text with at least `decimals` digits after the point ("189.60" for 189.6 and 2); digits
    // beyond them are kept, never rounded away.
    std::string text(int decimals) const;
    // The nearest double; its shortest form reads back as `text()`.
    double to_double() const;
    // The same value with trailing zeros of the fraction removed.
    Decimal normalized() const;

    // Compared by value, whatever the scales.
    bool operator==(const Decimal& other) const;
};

// The value rounded half away from zero to `scale` decimals; absent when not finite or when it
// does not fit (about 9.2e18 units).
std::optional<Decimal> decimal_from_double(double value, int scale);

// A decimal written as plain digits with an optional sign and point ("189.60", "-3", ".5"),
// at most 18 significant digits.
std::optional<Decimal> parse_decimal(std::string_view text);

}  // namespace pelbrook
