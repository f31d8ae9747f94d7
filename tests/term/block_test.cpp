/*
 * Checks how a Block draws its borders and title into a Buffer, and what inner area it leaves for
 * content. Each table case renders into a blank buffer through draw and compares the resulting
 * rows of text. The expected strings therefore show exactly which cells a border, a title, a cut
 * or clipping touches.
 */
#include "term/src/block.hpp"

#include <gtest/gtest.h>

#include "term/src/buffer.hpp"
#include "tests/term/printers.hpp"

namespace term {
namespace {

using Rows = std::vector<std::string>;

// The buffer's area and the drawn area are passed separately, so a case can draw partly outside
// the buffer or into an empty area.
Rows draw(const Block& block, Rect buffer_area, Rect area) {
    Buffer buf(buffer_area);
    block.render(area, buf);
    return buf.lines();
}

TEST(Block, Borders) {
    struct Case {
        const char* name;
        Block block;
        Rect buffer;
        Rect area;
        Rows rows;
    };
    // With one cell or one row, the bottom border is drawn over the top one, so only bottom
    // corners remain, yet a title still lands on that row. A title longer than the space between
    // the corners is cut with an ellipsis.
    const Case cases[] = {
        {"all borders", Block().borders(Borders::All), {0, 0, 4, 3}, {0, 0, 4, 3}, {"┌──┐", "│  │", "└──┘"}},
        {"top and bottom",
         Block().borders(Borders::Top | Borders::Bottom),
         {0, 0, 3, 3},
         {0, 0, 3, 3},
         {"───", "   ", "───"}},
        {"left only", Block().borders(Borders::Left), {0, 0, 3, 2}, {0, 0, 3, 2}, {"│  ", "│  "}},
        {"title over the top border",
         Block().borders(Borders::All).title(" Orders (3) "),
         {0, 0, 16, 2},
         {0, 0, 16, 2},
         {"┌ Orders (3) ──┐", "└──────────────┘"}},
        {"title cut to the box",
         Block().borders(Borders::All).title(" Positions (2) "),
         {0, 0, 8, 2},
         {0, 0, 8, 2},
         {"┌ Posi…┐", "└──────┘"}},
        {"title centred",
         Block().borders(Borders::All).title(Line("ab").aligned(Alignment::Center)),
         {0, 0, 8, 2},
         {0, 0, 8, 2},
         {"┌──ab──┐", "└──────┘"}},
        {"title without a top border", Block().title("T"), {0, 0, 3, 2}, {0, 0, 3, 2}, {"T  ", "   "}},
        {"one cell", Block().borders(Borders::All), {0, 0, 1, 1}, {0, 0, 1, 1}, {"┘"}},
        {"one row", Block().borders(Borders::All).title("x"), {0, 0, 3, 1}, {0, 0, 3, 1}, {"└x┘"}},
        {"area partly outside the buffer",
         Block().borders(Borders::All),
         {0, 0, 3, 3},
         {1, 1, 9, 9},
         {"   ", " ┌┐", " └┘"}},
        {"empty area", Block().borders(Borders::All).title("x"), {0, 0, 2, 1}, {0, 0, 0, 0}, {"  "}},
    };
    for (const Case& c : cases) EXPECT_EQ(draw(c.block, c.buffer, c.area), c.rows) << c.name;
}

TEST(Block, StylesAndTitleColour) {
    Buffer buf(Rect{0, 0, 6, 3});
    Block()
        .borders(Borders::All)
        .title(Line{"a", Span("b", fg(Color::Yellow))})
        .border_style(fg(Color::Cyan))
        .style(Style{}.with_bg(Color::Black))
        .render(buf.area(), buf);
    EXPECT_EQ(buf.get(0, 0)->style, fg_on(Color::Cyan, Color::Black));
    // Cell 1 holds the plain span a, which takes the cyan border foreground. Cell 2 holds b, whose
    // own yellow replaces it. Both keep the black block background.
    EXPECT_EQ(buf.get(1, 0)->style, fg_on(Color::Cyan, Color::Black))
        << "a plain title takes the border colour";
    EXPECT_EQ(buf.get(2, 0)->style, fg_on(Color::Yellow, Color::Black));
    EXPECT_EQ(buf.get(2, 1)->style, Style{}.with_bg(Color::Black)) << "the inside has the block style only";
}

TEST(Block, Inner) {
    struct Case {
        const char* name;
        Block block;
        Rect area;
        Rect inner;
    };
    const Case cases[] = {
        {"all borders", Block().borders(Borders::All), {2, 3, 10, 5}, {3, 4, 8, 3}},
        {"no borders", Block(), {2, 3, 10, 5}, {2, 3, 10, 5}},
        {"title without top border", Block().title("t"), {0, 0, 4, 4}, {0, 1, 4, 3}},
        {"left and top", Block().borders(Borders::Left | Borders::Top), {0, 0, 4, 4}, {1, 1, 3, 3}},
        {"too small", Block().borders(Borders::All), {5, 5, 1, 1}, {6, 6, 0, 0}},
        {"nothing", Block().borders(Borders::All), {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Rect inner = c.block.inner(c.area);
        EXPECT_EQ(inner.width, c.inner.width) << c.name;
        EXPECT_EQ(inner.height, c.inner.height) << c.name;
        // For an empty expected rectangle only its size is compared, so its position is left free.
        // For all borders, (2,3,10,5) shrinks by one cell on each side to (3,4,8,3).
        if (!c.inner.is_empty()) {
            EXPECT_EQ(inner, c.inner) << c.name;
        }
    }
}

}  // namespace
}  // namespace term
