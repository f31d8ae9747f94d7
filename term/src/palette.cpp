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

ColorDepth color_depth(std::string_view term, std::string_view colorterm) {
    if (colorterm == "truecolor" || colorterm == "24bit") return ColorDepth::Indexed256;
    return term.find("256color") != std::string_view::npos ? ColorDepth::Indexed256 : ColorDepth::Sixteen;
}

const ColorCodes& color_codes(Palette palette, ColorDepth depth) {
    // By Color: Reset, Black, Red, Green, Yellow, Blue, Magenta, Cyan, Gray, DarkGray, White.
    static const ColorCodes dark{{"39", "30", "31", "32", "33", "34", "35", "36", "37", "38;5;245", "97"}};
    static const ColorCodes light{
        {"39", "30", "38;5;124", "38;5;28", "33", "38;5;25", "38;5;90", "36", "37", "38;5;242", "97"}};
    if (depth == ColorDepth::Sixteen) return sixteen_colors();
    switch (palette) {
        case Palette::Dark: return dark;
        case Palette::Light: return light;
        case Palette::Mono: return sixteen_colors();
    }
    return sixteen_colors();
}

void apply_palette(Buffer& buffer, Palette palette) {
    // Every palette leaves an unstyled cell, most of the screen, as it is.
    for (Cell& cell : buffer.cells())
        if (cell.style != Style{}) cell.style = themed(cell.style, palette);
}

}  // namespace term
