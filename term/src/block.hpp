#pragma once

#include <cstdint>
#include <utility>

#include "term/src/rect.hpp"
#include "term/src/style.hpp"
#include "term/src/text.hpp"

namespace term {

class Buffer;

enum class Borders : std::uint8_t { None = 0, Top = 1, Right = 2, Bottom = 4, Left = 8, All = 15 };

constexpr Borders operator|(Borders a, Borders b) {
    return static_cast<Borders>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has(Borders set, Borders side) {
    return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(side)) != 0;
}

// A box: optional borders drawn with ┌─┐│└┘ in `border_style`, and a title drawn over the top
// border from the second column (its spans patched over the border style, so a plain title takes
// the border's colour). `style` is laid over the whole area first.
//   Block().borders(Borders::All).title(" Positions (2) ").border_style(fg(Color::Cyan))
class Block {
public:
    Block& borders(Borders b) & { return borders_ = b, *this; }
    Block&& borders(Borders b) && { return borders_ = b, std::move(*this); }
    Block& title(Line t) & { return set_title(std::move(t)), *this; }
    Block&& title(Line t) && { return set_title(std::move(t)), std::move(*this); }
    Block& border_style(Style s) & { return border_style_ = s, *this; }
    Block&& border_style(Style s) && { return border_style_ = s, std::move(*this); }
    Block& style(Style s) & { return style_ = s, *this; }
    Block&& style(Style s) && { return style_ = s, std::move(*this); }

    // The area left inside the borders (and below a title drawn without a top border).
    Rect inner(Rect area) const;
    void render(Rect area, Buffer& buf) const;

private:
    void set_title(Line t) {
        title_ = std::move(t);
        has_title_ = true;
    }

    Borders borders_ = Borders::None;
    Line title_;
    bool has_title_ = false;
    Style border_style_;
    Style style_;
};

}  // namespace term
