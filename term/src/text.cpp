/*
 * Measures and draws styled text. Span width comes from display_width, Line sums and joins its
 * spans, and Text splits a string at each newline. Line::render paints the line's style over one
 * clipped row, shifts the spans by alignment, writes them through Buffer::set_line within the
 * columns left, and marks a cut line with a final ellipsis.
 */
#include "term/src/text.hpp"

#include <algorithm>

#include "term/src/buffer.hpp"
#include "term/src/unicode.hpp"

namespace term {

std::size_t Span::width() const { return display_width(content); }

std::size_t Line::width() const {
    std::size_t total = 0;
    for (const Span& span : spans) total += span.width();
    return total;
}

std::string Line::text() const {
    std::string out;
    for (const Span& span : spans) out += span.content;
    return out;
}

Text::Text(std::string_view text, Style s) : style(s) {
    std::size_t start = 0;
    while (true) {
        // npos (no newline left) is clamped to text.size(): "a\nb\n" gives "a", "b" and a final
        // empty line, and an empty string gives one empty line.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(std::string(text.substr(start, end - start)));
        if (end == text.size()) break;
        start = end + 1;
    }
}

void Line::render(Rect area, Buffer& buf) const {
    const Rect row = area.intersection(buf.area()).row(0);
    // Nothing is drawn when the area lies off the buffer or its first row was clipped away.
    if (row.is_empty() || area.y != row.y) return;
    buf.set_style(row, style);
    const std::size_t w = width();
    std::uint16_t shift = 0;
    if (w < area.width) {
        const std::size_t free = area.width - w;
        const Alignment a = alignment.value_or(Alignment::Left);
        // Width 10 and text 5 leave free 5: Center shifts 2, rounding down, and Right shifts 5.
        if (a == Alignment::Center) shift = static_cast<std::uint16_t>(free / 2);
        if (a == Alignment::Right) shift = static_cast<std::uint16_t>(free);
    }
    const Rect target = area.row(0);
    const int x = target.x + shift;
    const int room = target.right() - x;
    if (room <= 0) return;
    buf.set_line(static_cast<std::uint16_t>(x), target.y, *this, static_cast<std::uint16_t>(room));
    // A text cut to fit must not read as another text ("BP 19" for 19,000): its last cell says
    // it was cut.
    if (w > static_cast<std::size_t>(room)) {
        auto last = static_cast<std::uint16_t>(x + room - 1);
        Cell* cell = buf.get_mut(last, target.y);
        // The second half of a wide character takes its first half with it.
        if (cell && cell->is_continuation() && last > x) {
            cell->symbol = " ";
            cell = buf.get_mut(--last, target.y);
        }
        if (cell) cell->symbol = "…";
    }
}

}  // namespace term
