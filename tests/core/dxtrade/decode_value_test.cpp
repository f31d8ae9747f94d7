/*
 * Checks that value_to_string writes each JSON kind as text: null as empty, strings unquoted and
 * unescaped, numbers and booleans as written, and arrays and objects compactly with their keys
 * sorted.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/src/dxtrade/types.hpp"

namespace pelbrook::dxtrade {
namespace {

using nlohmann::json;

TEST(ValueToString, WritesEachJsonKindAsText) {
    struct Case {
        const char* json_text;
        const char* expected;
    };
    // The largest unsigned 64-bit value and 0.1 show that integers and doubles come back with no
    // digits lost or added.
    const Case cases[] = {
        {"null", ""},
        {"1234567", "1234567"},
        {"-42", "-42"},
        {"18446744073709551615", "18446744073709551615"},
        {"1.5", "1.5"},
        {"0.1", "0.1"},
        {"\"A-17\"", "A-17"},
        {"\"\"", ""},
        {"\"say \\\"hi\\\"\"", "say \"hi\""},
        {"true", "true"},
        {"false", "false"},
        {"[1, 2]", "[1,2]"},
        {"{\"b\": 1, \"a\": [true]}", "{\"a\":[true],\"b\":1}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value_to_string(json::parse(c.json_text)), c.expected) << c.json_text;
    }
}

}  // namespace
}  // namespace pelbrook::dxtrade
