/*
 * Tests parse_signed_integer at 32 and 64 bits against one shared table, where a nullopt column
 * means that width must refuse the text.
 */
#include "core/src/integer_text.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace pelbrook {
namespace {

// One optional sign followed by decimal digits is accepted, and leading zeros are allowed, as in
// "+007". Spaces, a second sign, exponents, a point and a hex prefix are refused. The range is
// checked per width, so 2147483648 fails as int32 but parses as int64, and text beyond int64 fails
// instead of wrapping.
TEST(ParseSignedInteger, TakesSignedDecimalDigitsWithinTheRangeAndNothingElse) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> as_int32;
        std::optional<std::int64_t> as_int64;
    };
    const Case cases[] = {
        {"0", 0, 0},
        {"+007", 7, 7},
        {"-12", -12, -12},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", std::nullopt, 2147483648},
        {"-2147483648", -2147483648LL, -2147483648LL},
        {"-2147483649", std::nullopt, -2147483649LL},
        {"9223372036854775807", std::nullopt, INT64_MAX},
        {"-9223372036854775808", std::nullopt, INT64_MIN},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"-9223372036854775809", std::nullopt, std::nullopt},
        {"99999999999999999999999", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"+-5", std::nullopt, std::nullopt},
        {"--5", std::nullopt, std::nullopt},
        {" 5", std::nullopt, std::nullopt},
        {"5 ", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"5.0", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto as_int32 = parse_signed_integer<std::int32_t>(c.text);
        // The int32 result is widened so both widths compare against the int64 columns.
        EXPECT_EQ(as_int32 ? std::optional<std::int64_t>(*as_int32) : std::nullopt, c.as_int32) << c.text;
        EXPECT_EQ(parse_signed_integer<std::int64_t>(c.text), c.as_int64) << c.text;
    }
}

}  // namespace
}  // namespace pelbrook
