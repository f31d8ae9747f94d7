/*
 * Keeps a row-major grid of cells for one rectangle and writes styled text into it. set_string
 * decodes text one character at a time and hands each character to put, which keeps wide
 * characters and their continuation cells paired. set_line feeds a line's spans through set_string
 * one after another. set_style patches a style over a rectangle.
 */
#include "term/src/buffer.hpp"

#include <algorithm>

#include "term/src/text.hpp"
#include "term/src/unicode.hpp"

namespace term {

Buffer::Buffer(Rect area) : area_(area), cells_(area.area()) {}

// Coordinates are absolute and are made relative to the area, and callers check contains first. In
// area {2, 1, 10, ...}, the point (5, 3) maps to 2 * 10 + 3 = 23.
std::size_t Buffer::index_of(std::uint16_t x, std::uint16_t y) const {
    return std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width +
           static_cast<std::uint16_t>(x - area_.x);
}

const Cell* Buffer::get(std::uint16_t x, std::uint16_t y) const {
    return area_.contains(x, y) ? &cells_[index_of(x, y)] : nullptr;
}

Cell* Buffer::get_mut(std::uint16_t x, std::uint16_t y) {
    return area_.contains(x, y) ? &cells_[index_of(x, y)] : nullptr;
}

void Buffer::blank_cell(std::uint16_t x, std::uint16_t y) {
    if (Cell* cell = get_mut(x, y)) cell->symbol = " ";
}

// Take a wide character in columns 4 and 5. Writing at 5 blanks column 4, and writing a narrow
// character at 4 blanks column 5, so no lone half remains.
void Buffer::put(std::uint16_t x, std::uint16_t y, std::string symbol, int width, Style style) {
    Cell* cell = get_mut(x, y);
    if (!cell) return;
    // Cutting into a wide character leaves its other half as a blank.
    if (cell->is_continuation() && x > area_.x) blank_cell(static_cast<std::uint16_t>(x - 1), y);
    const std::uint16_t after = static_cast<std::uint16_t>(x + width);
    if (Cell* next = get_mut(after, y); next && next->is_continuation()) next->symbol = " ";
    cell->symbol = std::move(symbol);
    cell->style = cell->style.patch(style);
    // set_string only passes width 2 when x + 1 still lies inside the area.
    if (width == 2) {
        Cell* rest = get_mut(static_cast<std::uint16_t>(x + 1), y);
        rest->symbol.clear();
        rest->style = rest->style.patch(style);
    }
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, Style style,
                                 std::uint16_t max_width) {
    // A row outside the buffer writes nothing and returns x unchanged.
    if (y < area_.top() || y >= area_.bottom()) return x;
    const int limit = std::min<int>(area_.right(), x + int{max_width});
    int col = x;
    int last_col = -1;  // the cell a combining mark joins
    std::size_t pos = 0;
    while (pos < text.size() && col < limit) {
        std::string symbol;
        int width = 1;
        // Printable ASCII, nearly all a screen holds, is one column of its own byte.
        if (const char byte = text[pos]; byte >= 0x20 && byte < 0x7F) {
            symbol.assign(1, byte);
            ++pos;
        } else {
            const std::size_t begin = pos;
            const auto c = decode_utf8(text, pos);
            symbol = c ? std::string(text.substr(begin, pos - begin)) : std::string("\xEF\xBF\xBD");
            width = c ? char_width(*c) : 1;
            // A character of negative width takes no column and is skipped. A zero-width mark
            // joins the last drawn cell, or is dropped when there is none.
            if (width < 0) continue;
            if (width == 0) {
                if (last_col >= 0) get_mut(static_cast<std::uint16_t>(last_col), y)->symbol += symbol;
                continue;
            }
        }
        // Take x=3 and max_width 4, so the limit is 7. "ab" fills columns 3 and 4 and a wide
        // character fills 5 and 6. The next character then fails the loop test, and 7 is returned.
        if (col + width > limit) break;
        // Text that starts left of the buffer is drawn from where it enters it.
        if (col >= area_.left()) {
            put(static_cast<std::uint16_t>(col), y, std::move(symbol), width, style);
            last_col = col;
        } else {
            // Characters left of the buffer still advance the column, and marks that follow them
            // are dropped.
            last_col = -1;
        }
        col += width;
    }
    return static_cast<std::uint16_t>(col);
}

std::uint16_t Buffer::set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::uint16_t max_width) {
    std::uint16_t col = x;
    // The cap at 0xFFFF keeps the remaining width passed on within 16 bits. Each span continues
    // from the column where the previous one ended.
    const int limit = std::min(0xFFFF, x + int{max_width});
    for (const Span& span : line.spans) {
        if (col >= limit) break;
        col = set_string(col, y, span.content, line.style.patch(span.style),
                         static_cast<std::uint16_t>(limit - col));
    }
    return col;
}

void Buffer::set_style(Rect area, Style style) {
    // Most blocks and rows carry no style of their own; patching with none changes nothing.
    if (style == Style{}) return;
    const Rect clipped = area.intersection(area_);
    if (clipped.width == 0) return;
    for (std::uint16_t y = clipped.top(); y < clipped.bottom(); ++y) {
        Cell* row = &cells_[index_of(clipped.left(), y)];
        for (Cell* cell = row; cell != row + clipped.width; ++cell) cell->style = cell->style.patch(style);
    }
}

void Buffer::reset() { std::fill(cells_.begin(), cells_.end(), Cell{}); }

void Buffer::resize(Rect area) {
    area_ = area;
    cells_.assign(area.area(), Cell{});
}

std::string Buffer::row_text(std::uint16_t y) const {
    std::string out;
    if (y >= area_.height) return out;
    const std::size_t begin = std::size_t{y} * area_.width;
    // Continuation cells hold an empty symbol, so appending them adds nothing.
    for (std::size_t i = begin; i < begin + area_.width; ++i) out += cells_[i].symbol;
    return out;
}

std::vector<std::string> Buffer::lines() const {
    std::vector<std::string> out;
    for (std::uint16_t y = 0; y < area_.height; ++y) out.push_back(row_text(y));
    return out;
}

}  // namespace term
