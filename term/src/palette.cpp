#include "term/src/palette.hpp"

namespace term {

namespace {

Color on_light(Color color) {
    switch (color) {
        case Color::White: return Color::Reset;
        case Color::Gray: return Color::DarkGray;
        case Color::Yellow: return Color::Magenta;
        case Color::Cyan: return Color::Blue;
        default: return color;
    }
}

}  // namespace

Style themed(Style style, Palette palette) {
    switch (palette) {
        case Palette::Dark:
            if (style.fg == Color::White) style.fg = Color::Reset;
            if (style.bg == Color::White) style.bg = Color::Reset;
            return style;
        case Palette::Light:
            // A coloured background keeps its text as drawn: badges read on their own colour.
            if (style.fg && !style.bg) style.fg = on_light(*style.fg);
            if (style.bg == Color::White) style.bg = Color::Reset;
            return style;
        case Palette::Mono: {
            const bool marked = style.bg && *style.bg != Color::Reset;
            style.fg.reset();
            style.bg.reset();
            if (marked) style.modifiers |= Modifier::Reversed;
            return style;
        }
    }
    return style;
}

void apply_palette(Buffer& buffer, Palette palette) {
    const Rect area = buffer.area();
    for (std::uint16_t y = area.top(); y < area.bottom(); ++y) {
        for (std::uint16_t x = area.left(); x < area.right(); ++x) {
            Cell* cell = buffer.get_mut(x, y);
            cell->style = themed(cell->style, palette);
        }
    }
}

}  // namespace term
