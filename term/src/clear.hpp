#pragma once

#include "term/src/rect.hpp"

namespace term {

class Buffer;

// Blanks an area (a space, no style, in every cell) so a popup does not show what is under it.
struct Clear {
    void render(Rect area, Buffer& buf) const;
};

}  // namespace term
