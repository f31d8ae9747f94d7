#pragma once

#include <algorithm>
#include <cstdint>

namespace term {

// A rectangle of cells in absolute terminal coordinates (0-based column x, row y).
struct Rect {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    constexpr std::uint32_t area() const { return std::uint32_t{width} * height; }
    constexpr bool is_empty() const { return width == 0 || height == 0; }
    constexpr std::uint16_t left() const { return x; }
    constexpr std::uint16_t top() const { return y; }
    // One past the last column / row, saturating at 65535.
    constexpr std::uint16_t right() const { return static_cast<std::uint16_t>(std::min(0xFFFF, x + width)); }
    constexpr std::uint16_t bottom() const {
        return static_cast<std::uint16_t>(std::min(0xFFFF, y + height));
    }

    constexpr bool contains(std::uint16_t cx, std::uint16_t cy) const {
        return cx >= left() && cx < right() && cy >= top() && cy < bottom();
    }

    // The overlap of two rectangles; empty (width or height 0) when they do not meet.
    constexpr Rect intersection(const Rect& other) const {
        const int l = std::max(left(), other.left());
        const int t = std::max(top(), other.top());
        const int r = std::min(right(), other.right());
        const int b = std::min(bottom(), other.bottom());
        if (r <= l || b <= t) return Rect{static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(t), 0, 0};
        return Rect{static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(t),
                    static_cast<std::uint16_t>(r - l), static_cast<std::uint16_t>(b - t)};
    }

    // The rectangle shrunk by `horizontal` columns on the left and right and `vertical` rows on
    // the top and bottom; never negative.
    constexpr Rect inner(std::uint16_t horizontal, std::uint16_t vertical) const {
        if (width < 2 * horizontal || height < 2 * vertical) return Rect{x, y, 0, 0};
        return Rect{static_cast<std::uint16_t>(x + horizontal), static_cast<std::uint16_t>(y + vertical),
                    static_cast<std::uint16_t>(width - 2 * horizontal),
                    static_cast<std::uint16_t>(height - 2 * vertical)};
    }

    // The single row `row` (relative to the top) of this rectangle; empty when past the bottom.
    constexpr Rect row(std::uint16_t row) const {
        if (row >= height) return Rect{x, y, width, 0};
        return Rect{x, static_cast<std::uint16_t>(y + row), width, 1};
    }

    constexpr bool operator==(const Rect&) const = default;
};

}  // namespace term
