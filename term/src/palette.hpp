#pragma once

#include <cstdint>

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

// Applies `palette` to every cell of `buffer`.
void apply_palette(Buffer& buffer, Palette palette);

}  // namespace term
