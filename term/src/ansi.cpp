#include "term/src/ansi.hpp"

namespace term {

namespace {

int foreground_code(Color c) {
    switch (c) {
        case Color::Reset: return 39;
        case Color::Black: return 30;
        case Color::Red: return 31;
        case Color::Green: return 32;
        case Color::Yellow: return 33;
        case Color::Blue: return 34;
        case Color::Magenta: return 35;
        case Color::Cyan: return 36;
        case Color::Gray: return 37;
        case Color::DarkGray: return 90;
        case Color::White: return 97;
    }
    return 39;
}

void append_move(std::string& out, int x, int y) {
    out += "\x1b[";
    out += std::to_string(y + 1);
    out += ';';
    out += std::to_string(x + 1);
    out += 'H';
}

}  // namespace

std::string sgr(const Style& style) {
    std::string out = "\x1b[0";
    const std::pair<Modifier, const char*> attributes[] = {{Modifier::Bold, ";1"},
                                                           {Modifier::Dim, ";2"},
                                                           {Modifier::Italic, ";3"},
                                                           {Modifier::Underlined, ";4"},
                                                           {Modifier::Reversed, ";7"}};
    for (const auto& [flag, code] : attributes)
        if (has(style.modifiers, flag)) out += code;
    if (style.fg && *style.fg != Color::Reset) out += ';' + std::to_string(foreground_code(*style.fg));
    if (style.bg && *style.bg != Color::Reset) out += ';' + std::to_string(foreground_code(*style.bg) + 10);
    out += 'm';
    return out;
}

std::string diff_output(const Buffer& previous, const Buffer& next) {
    if (previous.area() != next.area()) return full_output(next);
    const Rect area = next.area();
    std::string out;
    Style pen;  // each frame ends with the default style
    int cursor_x = -1;
    int cursor_y = -1;
    for (std::uint16_t y = area.top(); y < area.bottom(); ++y) {
        for (std::uint16_t x = area.left(); x < area.right(); ++x) {
            const Cell& cell = *next.get(x, y);
            if (cell == *previous.get(x, y) || cell.is_continuation()) continue;
            if (cursor_x != x || cursor_y != y) append_move(out, x, y);
            if (cell.style != pen) {
                out += sgr(cell.style);
                pen = cell.style;
            }
            out += cell.symbol;
            const Cell* right = next.get(static_cast<std::uint16_t>(x + 1), y);
            cursor_x = x + (right && right->is_continuation() ? 2 : 1);
            cursor_y = y;
        }
    }
    if (pen != Style{}) out += seq::reset_style;
    return out;
}

std::string full_output(const Buffer& next) {
    return std::string(seq::reset_style) + seq::clear_screen + diff_output(Buffer(next.area()), next);
}

}  // namespace term
