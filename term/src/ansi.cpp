/*
 * Turns cell grids into terminal output. diff_output walks two same-sized buffers in step. For
 * each changed cell it writes a cursor move only when needed, an SGR sequence only when the style
 * differs from the last one written, and then the symbol. full_output reuses diff_output against a
 * blank buffer after clearing the screen.
 */
#include "term/src/ansi.hpp"

#include <vector>

namespace term {

namespace {

// Reset and any value not listed give 49, the default background.
int background_code(Color c) {
    switch (c) {
        case Color::Reset: return 49;
        case Color::Black: return 40;
        case Color::Red: return 41;
        case Color::Green: return 42;
        case Color::Yellow: return 43;
        case Color::Blue: return 44;
        case Color::Magenta: return 45;
        case Color::Cyan: return 46;
        case Color::Gray: return 47;
        case Color::DarkGray: return 100;
        case Color::White: return 107;
    }
    return 49;
}

// Terminals count from 1 and take the row first, so x=0, y=0 gives CSI 1;1H.
void append_move(std::string& out, int x, int y) {
    out += "\x1b[";
    out += std::to_string(y + 1);
    out += ';';
    out += std::to_string(x + 1);
    out += 'H';
}

}  // namespace

// Entries follow the order of the Color values, because sgr indexes this array by a colour's
// numeric value.
const ColorCodes& sixteen_colors() {
    static const ColorCodes codes{{"39", "30", "31", "32", "33", "34", "35", "36", "37", "90", "97"}};
    return codes;
}

// The leading 0 clears every earlier attribute, so a Reset colour needs no code of its own.
std::string sgr(const Style& style, const ColorCodes& colors) {
    std::string out = "\x1b[0";
    const std::pair<Modifier, const char*> attributes[] = {{Modifier::Bold, ";1"},
                                                           {Modifier::Dim, ";2"},
                                                           {Modifier::Italic, ";3"},
                                                           {Modifier::Underlined, ";4"},
                                                           {Modifier::Reversed, ";7"}};
    for (const auto& [flag, code] : attributes)
        if (has(style.modifiers, flag)) out += code;
    if (style.fg && *style.fg != Color::Reset) {
        out += ';';
        out += colors.foreground[static_cast<std::size_t>(*style.fg)];
    }
    if (style.bg && *style.bg != Color::Reset) out += ';' + std::to_string(background_code(*style.bg));
    out += 'm';
    return out;
}

std::string diff_output(const Buffer& previous, const Buffer& next, const ColorCodes& colors) {
    if (previous.area() != next.area()) return full_output(next, colors);
    const Rect area = next.area();
    std::string out;
    Style pen;  // each frame ends with the default style
    // A cursor of -1 matches no cell, which forces a move before the first write.
    int cursor_x = -1;
    int cursor_y = -1;
    // Both grids hold the same area row by row, so one index walks them together.
    const std::vector<Cell>& before = previous.content();
    const std::vector<Cell>& after = next.content();
    for (std::uint16_t row = 0; row < area.height; ++row) {
        const std::size_t start = std::size_t{row} * area.width;
        for (std::uint16_t col = 0; col < area.width; ++col) {
            const Cell& cell = after[start + col];
            // Styles first: comparing them is cheaper than comparing the symbols.
            const Cell& was = before[start + col];
            if (cell.is_continuation() || (cell.style == was.style && cell.symbol == was.symbol)) continue;
            const int x = area.x + col;
            const int y = area.y + row;
            if (cursor_x != x || cursor_y != y) append_move(out, x, y);
            if (cell.style != pen) {
                out += sgr(cell.style, colors);
                pen = cell.style;
            }
            out += cell.symbol;
            // A wide character moves the terminal cursor two columns. Its continuation cell is
            // skipped above, so the next changed cell to its right needs no move.
            const bool wide = col + 1 < area.width && after[start + col + 1].is_continuation();
            cursor_x = x + (wide ? 2 : 1);
            cursor_y = y;
        }
    }
    if (pen != Style{}) out += seq::reset_style;
    return out;
}

std::string full_output(const Buffer& next, const ColorCodes& colors) {
    // Diffing against a blank buffer of the same area writes only the cells that differ from a
    // plain unstyled space, which the cleared screen already shows. The areas match, so this call
    // never comes back here.
    return std::string(seq::reset_style) + seq::clear_screen + diff_output(Buffer(next.area()), next, colors);
}

}  // namespace term
