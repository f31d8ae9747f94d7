#include "term/src/unicode.hpp"

#include <gtest/gtest.h>

namespace term {
namespace {

TEST(DisplayWidth, SymbolsOfTheScreenAndNamesInAnyScript) {
    struct Case {
        const char* text;
        std::size_t width;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"—", 1},
        {"│", 1},
        {"●", 1},
        {"▌", 1},
        {"½close", 6},
        {"buy×100", 7},
        {"→…", 2},
        {"↑↓←→", 4},
        {"日本", 4},              // wide
        {"e\u0301", 1},           // combining acute joins the e
        {"a\tb", 2},              // control characters take no column
        {"\xff", 1},              // an invalid byte is drawn as one replacement character
        {"\xe2\x80", 2},          // a truncated character: each byte replaced
        {"\xF0\x9F\x98\x80", 2},  // emoji
        // Names in other scripts line up too.
        {"क\u0941", 1},          // a Devanagari vowel sign joins its consonant
        {"ก\u0E31", 1},          // as a Thai one does
        {"שָׁ", 1},                // Hebrew points
        {"한국", 4},              // Hangul syllables are wide
        {"Ａ", 2},                // full-width Latin
        {"\U0001F004", 2},       // an emoji outside the common blocks
        {"a\u200Db", 2},         // a zero-width joiner takes no column
    };
    for (const Case& c : cases) EXPECT_EQ(display_width(c.text), c.width) << c.text;
}

TEST(DecodeUtf8, RejectsInvalidForms) {
    struct Case {
        std::string bytes;
        std::optional<char32_t> value;
        std::size_t advance;
    };
    const Case cases[] = {
        {"A", U'A', 1},
        {"\xc3\xa9", U'é', 2},
        {"\xe2\x80\x94", U'—', 3},
        {"\xf0\x9f\x98\x80", U'\U0001F600', 4},
        {"\xc0\xaf", std::nullopt, 1},          // overlong
        {"\xe0\x80\xaf", std::nullopt, 1},      // overlong
        {"\xed\xa0\x80", std::nullopt, 1},      // surrogate
        {"\xf4\x90\x80\x80", std::nullopt, 1},  // above U+10FFFF
        {"\x80", std::nullopt, 1},              // stray continuation byte
        {"\xe2\x80", std::nullopt, 1},          // truncated
        {"\xe2(\xa1", std::nullopt, 1},         // bad continuation
    };
    for (const Case& c : cases) {
        std::size_t pos = 0;
        EXPECT_EQ(decode_utf8(c.bytes, pos), c.value) << testing::PrintToString(c.bytes);
        EXPECT_EQ(pos, c.advance) << testing::PrintToString(c.bytes);
    }
}

TEST(AppendUtf8, RoundTrips) {
    for (char32_t c : {U'a', U'é', U'—', U'\U0001F600'}) {
        std::string s;
        append_utf8(s, c);
        std::size_t pos = 0;
        EXPECT_EQ(decode_utf8(s, pos), c);
        EXPECT_EQ(pos, s.size());
    }
}

}  // namespace
}  // namespace term
