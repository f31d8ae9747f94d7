/*
 * Checks the escape text the term library writes: sgr turns a Style into one Select Graphic
 * Rendition sequence, and diff_output writes only the cells that differ between two buffers,
 * moving the cursor to one-based row;column positions. Every expected SGR begins with 0, so each
 * style is set from a reset rather than on top of the one before.
 */
#include "term/src/ansi.hpp"

#include <gtest/gtest.h>

#include "tests/term/printers.hpp"

namespace term {
namespace {

TEST(Sgr, ColourTable) {
    struct Case {
        Style style;
        const char* sequence;
    };
    // Color::Reset adds no parameter and gives the same bare reset as the default style; modifiers
    // come out in a fixed numeric order whatever order they are combined in.
    const Case cases[] = {
        {Style{}, "\x1b[0m"},
        {fg(Color::Black), "\x1b[0;30m"},
        {fg(Color::Red), "\x1b[0;31m"},
        {fg(Color::Green), "\x1b[0;32m"},
        {fg(Color::Yellow), "\x1b[0;33m"},
        {fg(Color::Blue), "\x1b[0;34m"},
        {fg(Color::Magenta), "\x1b[0;35m"},
        {fg(Color::Cyan), "\x1b[0;36m"},
        {fg(Color::Gray), "\x1b[0;37m"},
        {fg(Color::DarkGray), "\x1b[0;90m"},
        {fg(Color::White), "\x1b[0;97m"},
        {fg(Color::Reset), "\x1b[0m"},
        {fg_on(Color::Black, Color::Cyan).bold(), "\x1b[0;1;30;46m"},
        {fg_on(Color::White, Color::DarkGray), "\x1b[0;97;100m"},
        {fg_on(Color::White, Color::White), "\x1b[0;97;107m"},
        {Style{}.with_bg(Color::Gray), "\x1b[0;47m"},
        {Style{}.with(Modifier::Reversed | Modifier::Underlined | Modifier::Dim | Modifier::Italic),
         "\x1b[0;2;3;4;7m"},
    };
    for (const Case& c : cases) EXPECT_EQ(sgr(c.style), c.sequence) << testing::PrintToString(c.style);
}

TEST(DiffOutput, OnlyChangedCells) {
    Buffer before(Rect{0, 0, 6, 3});
    before.set_string(0, 0, "abcdef", Style{});
    before.set_string(0, 1, "ghijkl", Style{});
    Buffer after = before;
    after.set_string(2, 0, "XY", fg(Color::Red));  // two adjacent cells: one move, one SGR
    after.set_string(5, 1, "Z", Style{});          // another row, default style again
    after.set_string(0, 2, "Q", fg(Color::Red).bold());
    // Traced: cell (2,0) is position 1;3 and cell (5,1) is 2;6, each change sets its style from a
    // reset, and one reset closes the whole output.
    EXPECT_EQ(diff_output(before, after),
              "\x1b[1;3H\x1b[0;31mXY"
              "\x1b[2;6H\x1b[0mZ"
              "\x1b[3;1H\x1b[0;1;31mQ"
              "\x1b[0m");
}

TEST(DiffOutput, NothingChangedWritesNothing) {
    Buffer a(Rect{0, 0, 4, 2});
    a.set_string(0, 0, "ab", fg(Color::Cyan));
    EXPECT_EQ(diff_output(a, a), "");
}

TEST(DiffOutput, StyleOnlyChangeIsWritten) {
    Buffer before(Rect{0, 0, 3, 1});
    before.set_string(0, 0, "abc", Style{});
    Buffer after = before;
    after.set_style(Rect{1, 0, 1, 1}, fg_on(Color::White, Color::Blue).bold());
    // The cell's text is unchanged; the new style alone makes it differ, so it is rewritten.
    EXPECT_EQ(diff_output(before, after), "\x1b[1;2H\x1b[0;1;97;44mb\x1b[0m");
}

TEST(DiffOutput, WideCharacters) {
    Buffer before(Rect{0, 0, 5, 1});
    before.set_string(0, 0, "abcde", Style{});
    Buffer wide = before;
    wide.set_string(1, 0, "日", Style{});
    // The wide character covers two cells; the cursor lands after both, so 'd' needs no move.
    wide.set_string(3, 0, "D", Style{});
    // Cell 1 is written at 1;2. In the reverse diff, b and c replace the two halves and d replaces
    // D, all after a single move.
    EXPECT_EQ(diff_output(before, wide), "\x1b[1;2H日D");
    // Replacing it by narrow text writes both halves again.
    EXPECT_EQ(diff_output(wide, before), "\x1b[1;2Hbcd");
}

TEST(DiffOutput, ABufferAwayFromTheCornerWritesWhereItsCellsAre) {
    Buffer before(Rect{2, 1, 3, 2});
    Buffer after = before;
    after.set_string(3, 2, "ab", Style{});
    // Buffer cell (3,2) lands at row 3 column 4: positions are the cell's own coordinates plus
    // one, not offsets from the buffer's corner.
    EXPECT_EQ(diff_output(before, after), "\x1b[3;4Hab");
}

TEST(DiffOutput, ResizedBufferRedrawsEverything) {
    Buffer small(Rect{0, 0, 2, 1});
    Buffer big(Rect{0, 0, 3, 2});
    big.set_string(1, 1, "ok", fg(Color::Green));
    // Buffers of different sizes make the output clear the screen and redraw everything, exactly
    // as full_output does.
    EXPECT_EQ(diff_output(small, big), "\x1b[0m\x1b[2J\x1b[2;2H\x1b[0;32mok\x1b[0m");
    EXPECT_EQ(full_output(big), diff_output(small, big));
}

}  // namespace
}  // namespace term
