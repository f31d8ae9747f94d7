#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "term/src/block.hpp"
#include "term/src/layout.hpp"
#include "term/src/rect.hpp"
#include "term/src/style.hpp"
#include "term/src/text.hpp"

namespace term {

class Buffer;

// One row of a table: one Line per column (missing cells are blank, extra cells are ignored).
// `style` covers the whole row; each cell's line style and span styles are patched over it.
struct Row {
    std::vector<Line> cells;
    Style style;

    Row() = default;
    Row(std::vector<Line> c, Style s = {}) : cells(std::move(c)), style(s) {}
    Row(std::initializer_list<Line> c) : cells(c) {}

    Row styled(Style s) const {
        Row r = *this;
        r.style = s;
        return r;
    }
};

// Selection and scroll position of a table; owned by the application, updated by rendering so the
// selected row is always in view.
struct TableState {
    std::optional<std::size_t> selected;
    std::size_t offset = 0;  // index of the first row drawn

    // Selects a row; selecting nothing also scrolls back to the top.
    void select(std::optional<std::size_t> row) {
        selected = row;
        if (!row) offset = 0;
    }
    bool operator==(const TableState&) const = default;
};

// Rows under an optional header, in columns sized by `widths` (see Layout for the rule; the
// columns are separated by `column_spacing` blank cells, 1 by default). The selected row gets
// `highlight_style` patched over it after its cells are drawn. Every row is one line high; cells
// are cut at their column's edge, with "…" in the last cell.
//   Table(rows).header(Row{"Symbol", "Qty"}.styled(fg(Color::Yellow).bold()))
//       .widths({Constraint::percentage(50), Constraint::percentage(50)})
//       .block(Block().borders(Borders::All)).highlight_style(fg_on(Color::White, Color::Blue).bold())
class Table {
public:
    explicit Table(std::vector<Row> rows) : rows_(std::move(rows)) {}

    Table& header(Row h) & { return set_header(std::move(h)), *this; }
    Table&& header(Row h) && { return set_header(std::move(h)), std::move(*this); }
    Table& widths(std::vector<Constraint> w) & { return widths_ = std::move(w), *this; }
    Table&& widths(std::vector<Constraint> w) && { return widths_ = std::move(w), std::move(*this); }
    Table& block(Block b) & { return block_ = std::move(b), *this; }
    Table&& block(Block b) && { return block_ = std::move(b), std::move(*this); }
    Table& style(Style s) & { return style_ = s, *this; }
    Table&& style(Style s) && { return style_ = s, std::move(*this); }
    Table& highlight_style(Style s) & { return highlight_style_ = s, *this; }
    Table&& highlight_style(Style s) && { return highlight_style_ = s, std::move(*this); }
    Table& column_spacing(std::uint16_t cells) & { return column_spacing_ = cells, *this; }
    Table&& column_spacing(std::uint16_t cells) && { return column_spacing_ = cells, std::move(*this); }

    // Draws the table and moves state.offset so that state.selected is in view (a selection past
    // the last row highlights nothing and shows the last rows). state.selected is left as it is.
    void render(Rect area, Buffer& buf, TableState& state) const;
    // Draws with no selection, from the first row.
    void render(Rect area, Buffer& buf) const;

private:
    void set_header(Row h) {
        header_ = std::move(h);
        has_header_ = true;
    }

    std::vector<Row> rows_;
    Row header_;
    bool has_header_ = false;
    std::vector<Constraint> widths_;
    Block block_;  // a default block draws nothing and takes no room
    Style style_;
    Style highlight_style_;
    std::uint16_t column_spacing_ = 1;
};

// The first row to draw so that `selected` is visible among `visible` rows of `rows`, starting
// from the previous `offset`.
std::size_t scroll_offset(std::size_t rows, std::size_t visible, std::optional<std::size_t> selected,
                          std::size_t offset);

}  // namespace term
