#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "term/src/rect.hpp"
#include "term/src/style.hpp"

namespace term {

struct Line;

// One screen cell: the character drawn there (with any combining marks) and its style. A wide
// character occupies two cells: its own and, to its right, a continuation cell whose symbol is
// empty.
struct Cell {
    std::string symbol = " ";
    Style style;

    bool is_continuation() const { return symbol.empty(); }
    bool operator==(const Cell&) const = default;
};

// A grid of cells covering `area`. Every write is clipped to the area; reads outside it give
// nullptr. Writing text patches the given style over the style already in the cell.
class Buffer {
public:
    Buffer() = default;
    // A buffer of blank cells (a space, no style).
    explicit Buffer(Rect area);

    const Rect& area() const { return area_; }
    const std::vector<Cell>& content() const { return cells_; }
    // Every cell, row by row, for passes over the whole grid.
    std::span<Cell> cells() { return cells_; }

    // The cell at absolute (x, y), or nullptr outside the area.
    const Cell* get(std::uint16_t x, std::uint16_t y) const;
    Cell* get_mut(std::uint16_t x, std::uint16_t y);

    // Writes `text` from (x, y) rightwards, at most `max_width` columns and never past the right
    // edge; a wide character that does not fit whole is not drawn. Control characters are
    // skipped, invalid UTF-8 shows as U+FFFD. Returns the column after the last cell written.
    std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, Style style,
                             std::uint16_t max_width = 0xFFFF);

    // Writes the spans of `line` (each span's style patched over the line's style) like
    // set_string. Alignment is not applied here; see Line::render.
    std::uint16_t set_line(std::uint16_t x, std::uint16_t y, const Line& line,
                           std::uint16_t max_width = 0xFFFF);

    // Patches `style` over every cell of `area` (clipped to the buffer).
    void set_style(Rect area, Style style);

    // Makes every cell blank again.
    void reset();
    // Changes the area; all cells become blank.
    void resize(Rect area);

    // The text of row y (relative to the area's top): every cell's symbol, continuation cells
    // skipped, so a row of wide characters reads naturally. Empty when y is outside.
    std::string row_text(std::uint16_t y) const;
    // Every row's text, top to bottom.
    std::vector<std::string> lines() const;

    bool operator==(const Buffer&) const = default;

private:
    std::size_t index_of(std::uint16_t x, std::uint16_t y) const;
    // Places one character of the given width at (x, y), mending any wide character it cuts.
    void put(std::uint16_t x, std::uint16_t y, std::string symbol, int width, Style style);
    void blank_cell(std::uint16_t x, std::uint16_t y);

    Rect area_;
    std::vector<Cell> cells_;
};

}  // namespace term
