#include "term/src/clear.hpp"

#include "term/src/buffer.hpp"

namespace term {

void Clear::render(Rect area, Buffer& buf) const {
    const Rect clipped = area.intersection(buf.area());
    for (std::uint16_t y = clipped.top(); y < clipped.bottom(); ++y) {
        // A wide character cut in two by the edge of the area loses its outside half as well.
        const Cell* first = buf.get(clipped.left(), y);
        if (first->is_continuation() && clipped.left() > buf.area().left())
            buf.get_mut(static_cast<std::uint16_t>(clipped.left() - 1), y)->symbol = " ";
        if (Cell* after = buf.get_mut(clipped.right(), y); after && after->is_continuation())
            after->symbol = " ";
        for (std::uint16_t x = clipped.left(); x < clipped.right(); ++x) *buf.get_mut(x, y) = Cell{};
    }
}

}  // namespace term
