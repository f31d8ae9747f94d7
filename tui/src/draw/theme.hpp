#pragma once

#include <optional>
#include <string>

#include "term/src/palette.hpp"

namespace pelbrook::tui {

// The palette the screen is drawn with: no colour at all when NO_COLOR is set to anything but
// an empty text, whatever the theme; else the configured theme ("dark", "light" or "mono"),
// dark when unset or unknown.
term::Palette palette_for(const std::optional<std::string>& theme, const char* no_color);

}  // namespace pelbrook::tui
