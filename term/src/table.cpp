/*
 * Draws a Table. columns_of splits the inner area into columns with Layout, and the header takes
 * the first inner row. scroll_offset then moves the caller's TableState so the selection is in
 * view. render_row draws each visible row into the columns, and the highlight is patched over the
 * selected row afterwards.
 */
#include "term/src/table.hpp"

#include <algorithm>

#include "term/src/buffer.hpp"

namespace term {

namespace {

struct Column {
    std::uint16_t x;
    std::uint16_t width;
};

std::vector<Column> columns_of(std::vector<Constraint> widths, std::size_t cell_count, Rect area,
                               std::uint16_t spacing) {
    // Without widths, every column gets an equal share.
    if (widths.empty()) widths.assign(cell_count, Constraint::min(0));
    std::vector<Column> out;
    for (const Rect& r : Layout::horizontal(std::move(widths)).spacing(spacing).split(area))
        out.push_back({r.x, r.width});
    return out;
}

// The row style fills the whole line first so the cells draw over it. Cells past the last column
// and columns of zero width are skipped.
void render_row(const Row& row, const std::vector<Column>& columns, Rect line_area, Buffer& buf) {
    buf.set_style(line_area, row.style);
    const std::size_t count = std::min(row.cells.size(), columns.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (columns[i].width == 0) continue;
        row.cells[i].render(Rect{columns[i].x, line_area.y, columns[i].width, 1}, buf);
    }
}

}  // namespace

std::size_t scroll_offset(std::size_t rows, std::size_t visible, std::optional<std::size_t> selected,
                          std::size_t offset) {
    if (rows == 0 || visible == 0) return 0;
    // Never leave empty space at the bottom while earlier rows are hidden.
    offset = std::min(offset, rows > visible ? rows - visible : 0);
    if (!selected) return offset;
    const std::size_t target = std::min(*selected, rows - 1);
    if (target < offset) return target;
    // E.g. 10 rows, 3 visible, selected 7 and offset 0: target 7 lies past the view, so the offset
    // becomes 5 and rows 5 to 7 show. Selecting 20 is clamped to row 9, giving offset 7.
    if (target >= offset + visible) return target + 1 - visible;
    return offset;
}

void Table::render(Rect area, Buffer& buf, TableState& state) const {
    area = area.intersection(buf.area());
    if (area.is_empty()) return;
    buf.set_style(area, style_);
    block_.render(area, buf);
    const Rect inner = block_.inner(area);
    if (inner.is_empty()) return;

    // The column count is the largest of the header's and every row's cell count.
    std::size_t cell_count = has_header_ ? header_.cells.size() : 0;
    for (const Row& row : rows_) cell_count = std::max(cell_count, row.cells.size());
    const std::vector<Column> columns = columns_of(widths_, cell_count, inner, column_spacing_);
    std::uint16_t y = inner.y;
    if (has_header_) {
        render_row(header_, columns, inner.row(0), buf);
        ++y;
    }
    // The header row, when present, is taken out of the rows left for data.
    const std::size_t visible = static_cast<std::size_t>(inner.bottom() - y);
    state.offset = scroll_offset(rows_.size(), visible, state.selected, state.offset);

    for (std::size_t i = state.offset; i < rows_.size() && y < inner.bottom(); ++i, ++y) {
        const Rect line_area{inner.x, y, inner.width, 1};
        render_row(rows_[i], columns, line_area, buf);
        if (state.selected == i) buf.set_style(line_area, highlight_style_);
    }
}

// A fresh state each call, so the offset stays 0 and no row is highlighted.
void Table::render(Rect area, Buffer& buf) const {
    TableState state;
    render(area, buf, state);
}

}  // namespace term
