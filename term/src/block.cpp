/*
 * Lays out and draws a bordered box. inner gives the space left for content and reserves the top
 * row for a title even without a top border. render fills the area with the block's style, draws
 * the edges and then the corners over them, and then places the title by its alignment within the
 * columns between the side borders.
 */
#include "term/src/block.hpp"

#include <algorithm>

#include "term/src/buffer.hpp"

namespace term {

namespace {

std::uint16_t side(Borders set, Borders which) { return has(set, which) ? 1 : 0; }

}  // namespace

// For area {0, 0, 10, 5} with all borders this gives {1, 1, 8, 3}. The origin is clamped to the
// far edge, so a too-small area yields an empty rect inside it.
Rect Block::inner(Rect area) const {
    const int left = side(borders_, Borders::Left);
    const int right = side(borders_, Borders::Right);
    const int top = (has(borders_, Borders::Top) || has_title_) ? 1 : 0;
    const int bottom = side(borders_, Borders::Bottom);
    const int width = std::max(0, area.width - left - right);
    const int height = std::max(0, area.height - top - bottom);
    return Rect{static_cast<std::uint16_t>(std::min<int>(area.x + left, area.right())),
                static_cast<std::uint16_t>(std::min<int>(area.y + top, area.bottom())),
                static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
}

void Block::render(Rect area, Buffer& buf) const {
    area = area.intersection(buf.area());
    if (area.is_empty()) return;
    buf.set_style(area, style_);

    const std::uint16_t last_x = static_cast<std::uint16_t>(area.right() - 1);
    const std::uint16_t last_y = static_cast<std::uint16_t>(area.bottom() - 1);
    // Each border symbol is written one column wide and patched over the block style laid down
    // first.
    const auto draw = [&](std::uint16_t x, std::uint16_t y, const char* symbol) {
        buf.set_string(x, y, symbol, border_style_, 1);
    };
    if (has(borders_, Borders::Top))
        for (std::uint16_t x = area.left(); x < area.right(); ++x) draw(x, area.top(), "─");
    if (has(borders_, Borders::Bottom))
        for (std::uint16_t x = area.left(); x < area.right(); ++x) draw(x, last_y, "─");
    if (has(borders_, Borders::Left))
        for (std::uint16_t y = area.top(); y < area.bottom(); ++y) draw(area.left(), y, "│");
    if (has(borders_, Borders::Right))
        for (std::uint16_t y = area.top(); y < area.bottom(); ++y) draw(last_x, y, "│");
    // Corners come after the edges so that they replace the line characters in those cells.
    if (has(borders_, Borders::Top) && has(borders_, Borders::Left)) draw(area.left(), area.top(), "┌");
    if (has(borders_, Borders::Top) && has(borders_, Borders::Right)) draw(last_x, area.top(), "┐");
    if (has(borders_, Borders::Bottom) && has(borders_, Borders::Left)) draw(area.left(), last_y, "└");
    if (has(borders_, Borders::Bottom) && has(borders_, Borders::Right)) draw(last_x, last_y, "┘");

    if (!has_title_) return;
    const int left = side(borders_, Borders::Left);
    const int room = area.width - left - side(borders_, Borders::Right);
    if (room <= 0) return;
    const int width = std::min<int>(room, static_cast<int>(title_.width()));
    int shift = 0;
    const Alignment alignment = title_.alignment.value_or(Alignment::Left);
    // With room 20 and a title 8 wide, centring shifts it 6 columns. A title wider than the room
    // is cut to the room.
    if (alignment == Alignment::Center) shift = (room - width) / 2;
    if (alignment == Alignment::Right) shift = room - width;
    Line title = title_;
    // The rect already has the title's exact width and position, so the line is drawn left-aligned
    // within it.
    title.alignment = Alignment::Left;
    title.render(
        Rect{static_cast<std::uint16_t>(area.x + left + shift), area.y, static_cast<std::uint16_t>(width), 1},
        buf);
}

}  // namespace term
