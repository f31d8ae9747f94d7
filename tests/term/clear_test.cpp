#include "term/src/clear.hpp"

#include <gtest/gtest.h>

#include "term/src/buffer.hpp"
#include "tests/term/printers.hpp"

namespace term {
namespace {

TEST(Clear, BlanksTextAndStyle) {
    Buffer buf(Rect{0, 0, 4, 2});
    buf.set_string(0, 0, "abcd", fg_on(Color::White, Color::Blue));
    buf.set_string(0, 1, "efgh", fg(Color::Red));
    Clear().render(Rect{1, 0, 2, 5}, buf);  // reaches past the bottom
    EXPECT_EQ(buf.lines(), (std::vector<std::string>{"a  d", "e  h"}));
    EXPECT_EQ(buf.get(1, 0)->style, Style{});
    EXPECT_EQ(buf.get(3, 0)->style, fg_on(Color::White, Color::Blue));
}

TEST(Clear, WideCharactersAtTheEdgesAreNotLeftHalf) {
    Buffer buf(Rect{0, 0, 6, 1});
    buf.set_string(0, 0, "日本語", Style{});
    Clear().render(Rect{1, 0, 3, 1}, buf);
    // 日 loses its right half to the area, so it goes whole; 語 lies outside and stays.
    EXPECT_EQ(buf.row_text(0), "    語");
    buf.set_string(0, 0, "日本語", Style{});
    Clear().render(Rect{0, 0, 3, 1}, buf);
    EXPECT_EQ(buf.row_text(0), "    語") << "本 loses its left half to the area, so it goes whole";
}

}  // namespace
}  // namespace term

namespace term {
namespace {

TEST(Clear, EmptyOrOutsideAreasAreHarmless) {
    Buffer buf(Rect{0, 0, 2, 1});
    buf.set_string(0, 0, "ab", Style{});
    for (const Rect area : {Rect{0, 0, 0, 0}, Rect{5, 5, 3, 3}, Rect{0, 1, 2, 1}}) Clear().render(area, buf);
    EXPECT_EQ(buf.row_text(0), "ab");
}

}  // namespace
}  // namespace term
