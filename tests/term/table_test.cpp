/*
 * Checks Table rendering: column widths from constraints with one space between columns, cut cells
 * ending in a mark, the precedence of row, cell and highlight styles, and how TableState's offset
 * follows the selection. scroll_offset, the rule that offset follows, is also tested directly.
 * numbered_rows builds one-cell rows r0, r1, … whose text identifies each row in the scrolling
 * checks.
 */
#include "term/src/table.hpp"

#include <gtest/gtest.h>

#include "term/src/buffer.hpp"
#include "tests/term/printers.hpp"

namespace term {
namespace {

using C = Constraint;
using Rows = std::vector<std::string>;

const Style highlight = fg_on(Color::White, Color::Blue).bold();

std::vector<Row> numbered_rows(int n) {
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i) rows.push_back(Row{Line("r" + std::to_string(i))});
    return rows;
}

TEST(Table, HeaderColumnsAndBlock) {
    Buffer buf(Rect{0, 0, 22, 5});
    Table({Row{"AAPL", "10.0", "x:close"}, Row{"MSFTLONGNAME", "-2.0"}})
        .header(Row{"Symbol", "Qty", ""}.styled(fg(Color::Yellow).bold()))
        .widths({C::percentage(40), C::percentage(30), C::percentage(30)})
        .block(Block().borders(Borders::All).title(" P "))
        .render(buf.area(), buf);
    // 20 inner columns, 2 of spacing: 18 → 7, 5, 5 (+1 left over to the last column).
    EXPECT_EQ(buf.lines(), (Rows{
                               "┌ P ─────────────────┐",
                               "│Symbol  Qty         │",
                               "│AAPL    10.0  x:clo…│",
                               "│MSFTLO… -2.0        │",
                               "└────────────────────┘",
                           }));
    EXPECT_EQ(buf.get(1, 1)->style, fg(Color::Yellow).bold());
    EXPECT_EQ(buf.get(8, 1)->style, fg(Color::Yellow).bold()) << "header style covers the whole row";
    EXPECT_EQ(buf.get(1, 2)->style, Style{});
}

TEST(Table, AValueCutToFitEndsInAMark) {
    Buffer buf(Rect{0, 0, 12, 3});
    // Widths 5 and 6 plus one space fill the 12 columns. 中文中文 in 6 columns keeps 中文 (4 columns). A
    // third 中 would leave no cell for the mark, so the mark follows 文 and one cell stays blank.
    Table({Row{"1e+308", "BP 193936.80"}, Row{"12345", "中文中文"}})
        .widths({C::length(5), C::length(6)})
        .render(buf.area(), buf);
    EXPECT_EQ(buf.lines(), (Rows{
                               "1e+3… BP 19…",
                               "12345 中文… ",
                               "            ",
                           }));
}

TEST(Table, RowStyleCellStyleAndHighlight) {
    Buffer buf(Rect{0, 0, 9, 3});
    const Row finished({Line("A"), Line("+5", fg(Color::Green)), Line("X")}, fg(Color::Gray));
    const Row working{Line("B"), Line("BUY", fg(Color::Green).bold()), Line("Y")};
    TableState state;
    state.select(1);
    // Widths 2, 3 and 2 with two single spaces make 9 columns. Row 0 keeps its gray except in the
    // cell that sets green. Row 1 is selected, so the highlight replaces every style across all 9
    // cells.
    Table({finished, working})
        .widths({C::length(2), C::length(3), C::length(2)})
        .highlight_style(highlight)
        .render(buf.area(), buf, state);
    EXPECT_EQ(buf.lines(), (Rows{"A  +5  X ", "B  BUY Y ", "         "}));
    EXPECT_EQ(buf.get(0, 0)->style, fg(Color::Gray));
    EXPECT_EQ(buf.get(3, 0)->style, fg(Color::Green)) << "a cell's own colour wins over the row's";
    EXPECT_EQ(buf.get(0, 1)->style, highlight);
    EXPECT_EQ(buf.get(3, 1)->style, highlight) << "the highlight wins over cell colours";
    EXPECT_EQ(buf.get(8, 1)->style, highlight) << "the highlight covers the whole row";
    EXPECT_EQ(buf.get(0, 2)->style, Style{});
}

TEST(Table, SelectionScrollsIntoView) {
    struct Case {
        const char* name;
        int rows;
        std::optional<std::size_t> selected;
        std::size_t offset_before;
        std::size_t offset_after;
        Rows shown;  // 3 visible rows under the header
    };
    // The buffer is 2 × 4 and the header takes row 0, so 3 rows show. A selection below the view
    // lands on the last visible row, giving offset 7 - 3 + 1 = 5, and one above lands on the
    // first. Past the end, at 42, the offset stops at 10 - 3 = 7 while the selection stays 42. An
    // offset past the end is pulled back to 4 - 3 = 1.
    const Case cases[] = {
        {"no selection from the top", 10, std::nullopt, 0, 0, {"r0", "r1", "r2"}},
        {"selection in view keeps the offset", 10, 3, 2, 2, {"r2", "r3", "r4"}},
        {"selection below the view", 10, 7, 0, 5, {"r5", "r6", "r7"}},
        {"selection above the view", 10, 1, 5, 1, {"r1", "r2", "r3"}},
        {"last row", 10, 9, 0, 7, {"r7", "r8", "r9"}},
        {"selection past the end shows the last rows", 10, 42, 0, 7, {"r7", "r8", "r9"}},
        {"offset past the end is pulled back", 4, std::nullopt, 9, 1, {"r1", "r2", "r3"}},
        {"fewer rows than the view", 2, 1, 3, 0, {"r0", "r1", "  "}},
        {"no rows", 0, 0, 4, 0, {"  ", "  ", "  "}},
    };
    for (const Case& c : cases) {
        Buffer buf(Rect{0, 0, 2, 4});
        TableState state{c.selected, c.offset_before};
        Table(numbered_rows(c.rows))
            .header(Row{"h"})
            .widths({C::percentage(100)})
            .highlight_style(highlight)
            .render(buf.area(), buf, state);
        EXPECT_EQ(state.offset, c.offset_after) << c.name;
        EXPECT_EQ(state.selected, c.selected) << c.name << ": the selection belongs to the caller";
        const Rows lines = buf.lines();
        EXPECT_EQ(Rows(lines.begin() + 1, lines.end()), c.shown) << c.name;
        for (std::uint16_t y = 1; y < 4; ++y) {
            // Only the row showing r followed by the selected index may carry the highlight, so a
            // selection past the end highlights no row.
            const bool is_selected = c.selected && buf.row_text(y) == "r" + std::to_string(*c.selected);
            EXPECT_EQ(buf.get(0, y)->style == highlight, is_selected) << c.name << " row " << y;
        }
    }
}

TEST(Table, HeaderOnlyOrNoRoomForRows) {
    Buffer buf(Rect{0, 0, 3, 1});
    // With only the header row visible, the offset falls to 0 whatever the selection.
    TableState state{2, 1};
    Table(numbered_rows(5)).header(Row{"h"}).render(buf.area(), buf, state);
    EXPECT_EQ(buf.row_text(0), "h  ");
    EXPECT_EQ(state.offset, 0u);
}

TEST(Table, WithoutWidthsColumnsShareEqually) {
    Buffer buf(Rect{0, 0, 7, 1});
    // The two columns share 7 cells as 3 + 1 + 3.
    Table({Row{"aaa", "bbb"}}).render(buf.area(), buf);
    EXPECT_EQ(buf.row_text(0), "aaa bbb");
}

TEST(Table, MissingAndExtraCells) {
    Buffer buf(Rect{0, 0, 5, 2});
    // A row with fewer cells leaves the rest blank. Cells beyond the two widths, here d, aren't
    // drawn.
    Table({Row{"a"}, Row{"b", "c", "d"}}).widths({C::length(2), C::length(2)}).render(buf.area(), buf);
    EXPECT_EQ(buf.lines(), (Rows{"a    ", "b  c "}));
}

TEST(Table, AnySizeDownToNothing) {
    const Table table = Table(numbered_rows(30))
                            .header(Row{"Symbol", "Qty"})
                            .widths({C::percentage(28), C::percentage(15)})
                            .block(Block().borders(Borders::All).title(" Positions (30) — Tab:switch "))
                            .highlight_style(highlight);
    for (std::uint16_t w = 0; w < 8; ++w)
        for (std::uint16_t h = 0; h < 6; ++h) {
            Buffer buf(Rect{0, 0, w, h});
            TableState state{29, 0};
            // At every size, even with an area larger than the buffer, the offset must stay a
            // valid index, at most 29 for 30 rows.
            table.render(Rect{0, 0, 50, 50}, buf, state);
            EXPECT_EQ(buf.lines().size(), h);
            EXPECT_LE(state.offset, 29u);
        }
}

TEST(ScrollOffset, Rules) {
    // From the cases, the arguments read as row count, visible rows, selection and current offset.
    // With 10 rows, 3 visible and offset 4, rows 4-6 show. Selections 4 and 6 keep the offset, 7
    // moves it to 5 and 3 moves it to 3, and no selection keeps it. Zero rows or zero visible rows
    // give 0.
    EXPECT_EQ(scroll_offset(0, 5, 3, 7), 0u);
    EXPECT_EQ(scroll_offset(10, 0, 3, 7), 0u);
    EXPECT_EQ(scroll_offset(10, 3, std::nullopt, 4), 4u);
    EXPECT_EQ(scroll_offset(10, 3, 4, 4), 4u);
    EXPECT_EQ(scroll_offset(10, 3, 6, 4), 4u);
    EXPECT_EQ(scroll_offset(10, 3, 7, 4), 5u);
    EXPECT_EQ(scroll_offset(10, 3, 3, 4), 3u);
}

}  // namespace
}  // namespace term
