/*
 * Draws a Paragraph. Each source line takes the text's style with its own style patched over it,
 * and the paragraph's alignment when it has none. The line then fills one row as it is, or
 * wrap_line splits it into rows that fit the inner width. wrap_line works on glyphs from glyphs_of
 * and rebuilds each row with line_of.
 */
#include "term/src/paragraph.hpp"

#include <cstdint>
#include <vector>

#include "term/src/buffer.hpp"
#include "term/src/unicode.hpp"

namespace term {

namespace {

// One drawn character (with any combining marks), its width and style.
struct Glyph {
    std::string symbol;
    int width;
    Style style;
    bool is_space() const { return symbol == " "; }
};

// Splits every span into glyphs; decode_utf8 advances `pos`. Bytes that do not decode become a
// fixed replacement symbol of width 1, and characters of negative width are dropped. Zero-width
// characters join the previous glyph, or are dropped when there is none.
std::vector<Glyph> glyphs_of(const Line& line) {
    std::vector<Glyph> out;
    for (const Span& span : line.spans) {
        std::size_t pos = 0;
        while (pos < span.content.size()) {
            const std::size_t begin = pos;
            const auto c = decode_utf8(span.content, pos);
            const int width = c ? char_width(*c) : 1;
            if (width < 0) continue;
            std::string symbol = c ? span.content.substr(begin, pos - begin) : "\xEF\xBF\xBD";
            if (width == 0) {
                if (!out.empty()) out.back().symbol += symbol;
                continue;
            }
            out.push_back(Glyph{std::move(symbol), width, span.style});
        }
    }
    return out;
}

// Rebuilds glyphs [begin, end) as a Line with the source's style and alignment, one span per run
// of equal style.
Line line_of(std::vector<Glyph>::const_iterator begin, std::vector<Glyph>::const_iterator end,
             const Line& source) {
    Line line;
    line.style = source.style;
    line.alignment = source.alignment;
    for (auto it = begin; it != end; ++it) {
        if (!line.spans.empty() && line.spans.back().style == it->style)
            line.spans.back().content += it->symbol;
        else
            line.spans.emplace_back(it->symbol, it->style);
    }
    return line;
}

// Breaks a line into rows of at most `width` columns, after spaces where possible.
std::vector<Line> wrap_line(const Line& line, int width, bool trim) {
    const std::vector<Glyph> glyphs = glyphs_of(line);
    std::vector<Line> rows;
    std::size_t start = 0;
    // The `rows.empty()` test still gives an empty line one blank row.
    while (start < glyphs.size() || rows.empty()) {
        if (trim && !rows.empty())
            while (start < glyphs.size() && glyphs[start].is_space()) ++start;
        if (start >= glyphs.size() && !rows.empty()) break;
        int used = 0;
        std::size_t end = start;
        std::size_t last_break = start;  // index after the last space in this row
        while (end < glyphs.size() && used + glyphs[end].width <= width) {
            used += glyphs[end].width;
            if (glyphs[end].is_space()) last_break = end + 1;
            ++end;
        }
        // Ends the row just after its last space when it would stop inside a word. E.g. width 10
        // over "hello world foo" fills "hello worl" and stops before "d", then ends at index 6.
        // The rows are "hello " and "world foo".
        if (end < glyphs.size() && !glyphs[end].is_space() && last_break > start) end = last_break;
        if (end == start && start < glyphs.size()) ++end;  // a glyph wider than the row still moves on
        rows.push_back(line_of(glyphs.begin() + static_cast<std::ptrdiff_t>(start),
                               glyphs.begin() + static_cast<std::ptrdiff_t>(end), line));
        start = end;
    }
    return rows;
}

}  // namespace

void Paragraph::render(Rect area, Buffer& buf) const {
    area = area.intersection(buf.area());
    if (area.is_empty()) return;
    // The paragraph style is filled first, so the block and the text draw over it.
    buf.set_style(area, style_);
    block_.render(area, buf);
    const Rect inner = block_.inner(area);
    if (inner.is_empty()) return;

    std::uint16_t row = 0;
    for (const Line& source : text_.lines) {
        if (row >= inner.height) break;
        Line line = source;
        line.style = text_.style.patch(source.style);
        if (!line.alignment) line.alignment = alignment_;
        // An empty wrap_ means no wrapping; a value is the trim flag.
        if (!wrap_) {
            line.render(inner.row(row++), buf);
            continue;
        }
        for (const Line& piece : wrap_line(line, inner.width, *wrap_)) {
            if (row >= inner.height) break;
            piece.render(inner.row(row++), buf);
        }
    }
}

}  // namespace term
