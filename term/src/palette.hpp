#pragma once

#include <cstdint>
#include <string_view>

#include "term/src/ansi.hpp"
#include "term/src/buffer.hpp"
#include "term/src/style.hpp"

namespace term {

// How the program's styles become what the terminal shows. Drawing code names colours by what
// they mean on a dark background; the palette turns them into what reads on the user's terminal.
//   Dark:  plain text (White) in the terminal's own foreground colour.
//   Light: also the colours that vanish on white (Gray, Yellow, Cyan) in darker ones.
//   Mono:  no colour at all (NO_COLOR); what a background marked — the selection, badges — is
//          shown reversed, so it stays visible.
enum class Palette : std::uint8_t { Dark, Light, Mono };

Style themed(Style style, Palette palette);

// How many colours the terminal shows: its 16 named ones, or also xterm's table of 256.
enum class ColorDepth : std::uint8_t { Sixteen, Indexed256 };

// What TERM and COLORTERM say: a TERM such as "xterm-256color", or a COLORTERM of "truecolor" or
// "24bit", means 256; anything else 16.
ColorDepth color_depth(std::string_view term, std::string_view colorterm);

// How the palette's colours are written at `depth`. With 256 colours the palette fixes the shades
// the 16 named ones get wrong: a grey that reads on every dark scheme (bright black is the
// background on some), and on a light background a green, red, blue, purple and grey dark
// enough to read on white. The other colours stay the terminal's own, as its user set them.
const ColorCodes& color_codes(Palette palette, ColorDepth depth);

// Applies `palette` to every cell of `buffer`.
void apply_palette(Buffer& buffer, Palette palette);

}  // namespace term
