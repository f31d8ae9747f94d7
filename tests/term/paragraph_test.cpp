/*
 * Checks how Paragraph lays text into a buffer: cutting lines at the right edge with an ellipsis,
 * alignment, word wrap with and without trimming, an enclosing Block, and how the text, line, span
 * and paragraph styles layer. Most cases render into a fresh buffer of the given size through draw
 * and compare the rows as strings.
 */
#include "term/src/paragraph.hpp"

#include <gtest/gtest.h>

#include "term/src/buffer.hpp"
#include "tests/term/printers.hpp"

namespace term {
namespace {

using Rows = std::vector<std::string>;

// The buffer starts blank, so cells the paragraph leaves alone come back as spaces in the returned
// rows.
Rows draw(const Paragraph& p, std::uint16_t width, std::uint16_t height) {
    Buffer buf(Rect{0, 0, width, height});
    p.render(buf.area(), buf);
    return buf.lines();
}

TEST(Paragraph, Layouts) {
    struct Case {
        const char* name;
        Paragraph paragraph;
        std::uint16_t width;
        std::uint16_t height;
        Rows rows;
    };
    // A cut line keeps width - 1 cells and puts … in the last one, so "  Equity 19000.00" at width
    // 10 keeps 9 characters. In "中文x" at width 4, 中 fills columns 0-1. 文 would need columns 2-3
    // and leave no room for the mark, so it is dropped, the mark lands at column 2 and column 3
    // stays blank.
    const Case cases[] = {
        {"lines cut at the right edge end in a mark",
         Paragraph(Text{"  Equity 19000.00", "ab"}),
         10,
         3,
         {"  Equity …", "ab        ", "          "}},
        {"a line that just fits has no mark", Paragraph(Text{"abcd"}), 4, 1, {"abcd"}},
        {"a wide character before the mark goes with it", Paragraph(Text{"中文x"}), 4, 1, {"中… "}},
        {"text splits at newlines", Paragraph(Text("a\nb")), 2, 2, {"a ", "b "}},
        {"extra lines dropped", Paragraph(Text{"a", "b", "c"}), 2, 2, {"a ", "b "}},
        {"inside a block",
         Paragraph(Text{"hello"}).block(Block().borders(Borders::All)),
         5,
         3,
         {"┌───┐", "│he…│", "└───┘"}},
        {"centred", Paragraph(Text{"ab"}).alignment(Alignment::Center), 6, 1, {"  ab  "}},
        {"right", Paragraph(Text{"ab"}).alignment(Alignment::Right), 5, 1, {"   ab"}},
        {"line alignment wins",
         Paragraph(Text{Line("ab").aligned(Alignment::Left)}).alignment(Alignment::Right),
         5,
         1,
         {"ab   "}},
        {"wider than the area keeps its start",
         Paragraph(Text{"abcdef"}).alignment(Alignment::Center),
         4,
         1,
         {"abc…"}},
        {"wrap at spaces", Paragraph(Text{"one two three"}).wrap(), 7, 3, {"one two", "three  ", "       "}},
        {"wrap without trim keeps leading spaces",
         Paragraph(Text{"ab  cd"}).wrap(false),
         3,
         3,
         {"ab ", " cd", "   "}},
        {"wrap with trim drops them", Paragraph(Text{"ab  cd"}).wrap(), 3, 3, {"ab ", "cd ", "   "}},
        {"wrap breaks long words", Paragraph(Text{"abcdefgh"}).wrap(), 3, 3, {"abc", "def", "gh "}},
        {"wrap then cut at the bottom", Paragraph(Text{"a b c d"}).wrap(), 2, 2, {"a ", "b "}},
        {"wrap of an empty line keeps its row", Paragraph(Text{"", "x"}).wrap(), 2, 2, {"  ", "x "}},
        {"no room", Paragraph(Text{"abc"}).block(Block().borders(Borders::All)), 2, 2, {"┌┐", "└┘"}},
    };
    for (const Case& c : cases) EXPECT_EQ(draw(c.paragraph, c.width, c.height), c.rows) << c.name;
}

// From the bottom up, the layers are the paragraph's blue background, the text's gray foreground,
// the line's bold and then the span's red. Cell 1 shows the unstyled span taking gray from the
// text. Row 1, which has no line, keeps only the paragraph style.
TEST(Paragraph, StylesLayer) {
    Buffer buf(Rect{0, 0, 6, 2});
    const Text text({Line({Span("a", fg(Color::Red)), Span("b")}, Style{}.bold())}, fg(Color::Gray));
    Paragraph(text).style(Style{}.with_bg(Color::Blue)).render(buf.area(), buf);
    EXPECT_EQ(buf.get(0, 0)->style, fg_on(Color::Red, Color::Blue).bold());
    EXPECT_EQ(buf.get(1, 0)->style, fg_on(Color::Gray, Color::Blue).bold());
    EXPECT_EQ(buf.get(5, 0)->style, fg_on(Color::Gray, Color::Blue).bold()) << "a line's style spans its row";
    EXPECT_EQ(buf.get(0, 1)->style, Style{}.with_bg(Color::Blue));
}

TEST(Paragraph, WrapKeepsSpanStyles) {
    Buffer buf(Rect{0, 0, 3, 2});
    Paragraph(Text{Line{Span("ab ", fg(Color::Red)), Span("cd", fg(Color::Green))}})
        .wrap()
        .render(buf.area(), buf);
    EXPECT_EQ(buf.lines(), (Rows{"ab ", "cd "}));
    EXPECT_EQ(buf.get(0, 0)->style, fg(Color::Red));
    EXPECT_EQ(buf.get(0, 1)->style, fg(Color::Green));
}

// The paragraph is rendered to a 20 × 20 area over a smaller buffer, down to 0 × 0. The row count
// staying h shows that drawing keeps inside the buffer.
TEST(Paragraph, AnySizeDownToNothing) {
    const Paragraph p = Paragraph(Text{"日本 text — │ ● ▌", "second line"})
                            .block(Block().borders(Borders::All).title("t"))
                            .wrap();
    for (std::uint16_t w = 0; w < 6; ++w)
        for (std::uint16_t h = 0; h < 5; ++h) {
            Buffer buf(Rect{0, 0, w, h});
            p.render(Rect{0, 0, 20, 20}, buf);
            EXPECT_EQ(buf.lines().size(), h);
        }
}

}  // namespace
}  // namespace term
