/*
 * Turns the theme setting and the NO_COLOR value into a palette. An unset theme compares unequal
 * to every name, so it falls through to Dark.
 */
#include "tui/src/draw/theme.hpp"

namespace pelbrook::tui {

term::Palette palette_for(const std::optional<std::string>& theme, const char* no_color) {
    if (no_color && *no_color) return term::Palette::Mono;
    if (theme == "light") return term::Palette::Light;
    if (theme == "mono") return term::Palette::Mono;
    return term::Palette::Dark;
}

}  // namespace pelbrook::tui
