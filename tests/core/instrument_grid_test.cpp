/*
 * Tests Decimal and the rounding of raw doubles onto an instrument's price and quantity grid. A
 * Decimal is an integer mantissa with a count of decimal places, so {9959, 2} is 99.59. grid_of
 * builds an InstrumentGrid from an Instrument or from nullptr. price_on_grid and quantity_on_grid
 * return an optional Decimal, which text_of prints for comparison.
 */
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/src/decimal.hpp"
#include "core/src/instrument_grid.hpp"

namespace pelbrook {
namespace {

Instrument instrument(std::optional<double> increment, std::optional<std::int32_t> precision,
                      std::optional<double> quantity_step = std::nullopt, std::optional<double> lot = std::nullopt) {
    Instrument i;
    i.priceIncrement = increment;
    i.precision = precision;
    i.quantityIncrement = quantity_step;
    i.lotSize = lot;
    return i;
}

// Prints "absent" for a missing value, so a nullopt result compares as text like any other.
std::string text_of(const std::optional<Decimal>& value) { return value ? value->text() : "absent"; }

// text drops trailing zeros, so {10000, 2} prints as 100. text(n) pads to at least n places but
// never cuts, so 189.6 shows as 189.60 while 1.08562 keeps all five. The int64 minimum prints in
// full.
TEST(DecimalTest, TextIsExactAndShort) {
    const std::pair<Decimal, std::string> cases[] = {
        {{9959, 2}, "99.59"}, {{10000, 2}, "100"},  {{5, 3}, "0.005"},
        {{-25, 1}, "-2.5"},   {{0, 4}, "0"},        {{std::numeric_limits<std::int64_t>::min(), 0}, "-9223372036854775808"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(value.text(), text) << text;
    EXPECT_EQ((Decimal{1896, 1}).text(2), "189.60");
    EXPECT_EQ((Decimal{108562, 5}).text(2), "1.08562");
    EXPECT_EQ((Decimal{3, 0}).text(2), "3.00");
}

// Digits with at most one point parse, and either side of the point may be empty but not both.
// Exponents, inf, a second point and digits beyond int64 give nullopt.
TEST(DecimalTest, ParsesPlainDecimalsOnly) {
    const std::pair<const char*, std::optional<Decimal>> cases[] = {
        {"189.60", Decimal{1896, 1}}, {".5", Decimal{5, 1}}, {"5.", Decimal{5, 0}}, {"-3", Decimal{-3, 0}},
        {"", std::nullopt},           {".", std::nullopt},   {"1..", std::nullopt}, {"1e3", std::nullopt},
        {"inf", std::nullopt},        {"12345678901234567890", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_decimal(text), expected) << text;
}

// to_double must yield the double nearest the text, so shortest fixed printing gives back exactly
// the original text.
TEST(DecimalTest, TheDoubleReadsBackAsTheText) {
    for (const char* text : {"99.59", "1.08562", "0.1", "4500.25", "60000.5", "0.00001"}) {
        const auto value = parse_decimal(text);
        ASSERT_TRUE(value);
        char buffer[64];
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value->to_double(), std::chars_format::fixed);
        ASSERT_EQ(error, std::errc());
        EXPECT_EQ(std::string(buffer, end), text);
    }
}

// 99.60 - 0.01 is a double just off 99.59, yet both directions give 99.59, so binary noise is
// dropped before rounding instead of moving the price a full step. With no increment, precision 3
// sets a step of 0.001.
TEST(InstrumentGridTest, PricesSnapBuysUpAndSellsDown) {
    struct Case {
        const char* name;
        std::optional<Instrument> instrument;
        double price;
        std::string up;
        std::string down;
    };
    const Case cases[] = {
        {"cent step, off the grid", instrument(0.01, 2), 189.603, "189.61", "189.6"},
        {"cent step, binary neighbour of a grid line", instrument(0.01, 2), 99.60 - 0.01, "99.59", "99.59"},
        {"nickel step", instrument(0.05, 2), 12.01, "12.05", "12"},
        {"quarter step", instrument(0.25, 2), 4500.6, "4500.75", "4500.5"},
        {"pip step", instrument(0.00001, 5), 1.085601, "1.08561", "1.0856"},
        {"precision only", instrument(std::nullopt, 3), 2.0004, "2.001", "2"},
        {"nothing known: only the noise goes", std::nullopt, 99.60 - 0.01, "99.59", "99.59"},
        {"a zero step is no step", instrument(0.0, std::nullopt), 99.60 - 0.01, "99.59", "99.59"},
    };
    for (const auto& c : cases) {
        const InstrumentGrid grid = grid_of(c.instrument ? &*c.instrument : nullptr);
        EXPECT_EQ(text_of(price_on_grid(c.price, grid, Rounding::Up)), c.up) << c.name;
        EXPECT_EQ(text_of(price_on_grid(c.price, grid, Rounding::Down)), c.down) << c.name;
    }
    const InstrumentGrid cents = grid_of(nullptr);
    // Infinity, NaN and 1e308 give nullopt instead of a rounded value.
    for (const double absurd : {std::numeric_limits<double>::infinity(), std::nan(""), 1e308}) {
        EXPECT_EQ(price_on_grid(absurd, cents, Rounding::Up), std::nullopt) << absurd;
    }
}

// Quantities round toward zero, so -9.5 becomes -9. The step is quantityIncrement if set, else
// lotSize, else one whole unit. So 0.125 with a step of 0.01 gives 0.12, and 0.5 gives 0.
TEST(InstrumentGridTest, QuantitiesRoundDownToTheStep) {
    struct Case {
        const char* name;
        std::optional<Instrument> instrument;
        double quantity;
        std::string expected;
    };
    const Case cases[] = {
        {"half of an odd short stock position", std::nullopt, -9.5, "-9"},
        {"whole shares when nothing is known", std::nullopt, 2.5, "2"},
        {"lots", instrument(std::nullopt, std::nullopt, std::nullopt, 1000.0), 2500.0, "2000"},
        {"quantity step wins over the lot", instrument(std::nullopt, std::nullopt, 0.01, 1000.0), 0.125, "0.12"},
        {"fractional instrument", instrument(std::nullopt, std::nullopt, 0.001), 0.0125, "0.012"},
        {"below one step", std::nullopt, 0.5, "0"},
    };
    for (const auto& c : cases) {
        const InstrumentGrid grid = grid_of(c.instrument ? &*c.instrument : nullptr);
        EXPECT_EQ(text_of(quantity_on_grid(c.quantity, grid)), c.expected) << c.name;
    }
}

TEST(InstrumentGridTest, DisplayDecimalsComeFromPrecisionThenTheStep) {
    EXPECT_EQ(grid_of(nullptr).price_decimals, 2);
    const Instrument pip = instrument(0.00001, std::nullopt);
    EXPECT_EQ(grid_of(&pip).price_decimals, 5);
    const Instrument quarter = instrument(0.25, std::nullopt);
    EXPECT_EQ(grid_of(&quarter).price_decimals, 2);
    const Instrument precise = instrument(0.5, 3);
    EXPECT_EQ(grid_of(&precise).price_decimals, 3);
}

}  // namespace
}  // namespace pelbrook
