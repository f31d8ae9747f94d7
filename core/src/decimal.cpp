/*
 * Represents a decimal number exactly as a 64-bit integer of units and a scale, with value = units
 * / 10^scale. normalized strips trailing zeros to give a single form, which equality and the text
 * output rely on. parse_decimal and decimal_from_double build values and both return them
 * normalized. to_double goes through the text form.
 */
#include "core/src/decimal.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace pelbrook {

namespace {

// 10^18 is the largest power of ten that fits in a signed 64-bit integer.
constexpr int max_scale = 18;

// 10^n for n in 0..18.
std::int64_t power_of_ten(int n) {
    std::int64_t value = 1;
    for (int i = 0; i < n; ++i) value *= 10;
    return value;
}

}  // namespace

// Take units -5 with scale 3. The digits are `5`, which is padded to `0005` so that a digit stays
// before the point. The point goes in at 4 - 3 = 1, giving `0.005`, and then `-0.005`.
std::string Decimal::text() const {
    const Decimal d = normalized();
    const bool negative = d.units < 0;
    // The magnitude of INT64_MIN does not fit; its digits are taken from the unsigned value.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(d.units) : static_cast<std::uint64_t>(d.units);
    std::string digits = std::to_string(magnitude);
    if (d.scale > 0) {
        if (digits.size() <= static_cast<std::size_t>(d.scale)) {
            digits.insert(0, static_cast<std::size_t>(d.scale) - digits.size() + 1, '0');
        }
        digits.insert(digits.size() - static_cast<std::size_t>(d.scale), 1, '.');
    }
    return negative ? "-" + digits : digits;
}

// Pads with zeros but never rounds. 1.5 with 3 decimals gives `1.500`, and 1.2345 with 2 stays
// `1.2345`.
std::string Decimal::text(int decimals) const {
    std::string written = text();
    const auto point = written.find('.');
    const int present = point == std::string::npos ? 0 : static_cast<int>(written.size() - point - 1);
    if (decimals <= present) return written;
    if (point == std::string::npos) written += '.';
    written.append(static_cast<std::size_t>(decimals - present), '0');
    return written;
}

// Parsing the decimal text with from_chars gives the nearest double. Dividing units by a power of
// ten would round twice.
double Decimal::to_double() const {
    const std::string written = text();
    double value = 0.0;
    std::from_chars(written.data(), written.data() + written.size(), value);
    return value;
}

// Units 1500 at scale 3 becomes 150 at scale 2, then 15 at scale 1, which is 1.5. A value already
// at scale 0 is kept, so 1500 stays 1500.
Decimal Decimal::normalized() const {
    Decimal d = *this;
    while (d.scale > 0 && d.units % 10 == 0) {
        d.units /= 10;
        --d.scale;
    }
    return d;
}

// Comparing normalized forms makes 1.50 (150, scale 2) equal to 1.5 (15, scale 1).
bool Decimal::operator==(const Decimal& other) const {
    const Decimal a = normalized();
    const Decimal b = other.normalized();
    return a.units == b.units && a.scale == b.scale;
}

std::optional<Decimal> decimal_from_double(double value, int scale) {
    if (!std::isfinite(value) || scale < 0 || scale > max_scale) return std::nullopt;
    const long double scaled = std::round(static_cast<long double>(value) * power_of_ten(scale));
    // 9.2e18 lies just below INT64_MAX, so the cast cannot overflow. Writing the test as a
    // negation also rejects a NaN product.
    if (!(std::fabs(scaled) < 9.2e18L)) return std::nullopt;
    return Decimal{static_cast<std::int64_t>(scaled), scale}.normalized();
}

// Accepts an optional sign, then digits with at most one point. Exponents are not accepted. `-`
// alone and `.` alone fail at the seen_digit check.
std::optional<Decimal> parse_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t units = 0;
    int scale = 0;
    int significant = 0;
    bool seen_point = false;
    bool seen_digit = false;
    for (const char c : text) {
        if (c == '.') {
            if (seen_point) return std::nullopt;
            seen_point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        seen_digit = true;
        // Leading zeros do not count. At most 18 significant digits stay below INT64_MAX, so units
        // cannot overflow: `000.50` gives 50 at scale 2, which normalizes to 5 at scale 1.
        if (units != 0 || c != '0') ++significant;
        if (significant > 18) return std::nullopt;
        units = units * 10 + (c - '0');
        if (seen_point) ++scale;
        // More than 18 digits after the point are refused even when they are zeros, as in
        // `0.0000000000000000001`.
        if (scale > max_scale) return std::nullopt;
    }
    if (!seen_digit) return std::nullopt;
    return Decimal{negative ? -units : units, scale}.normalized();
}

}  // namespace pelbrook
