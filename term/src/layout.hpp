#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "term/src/rect.hpp"

namespace term {

// A size rule for one segment of a layout.
struct Constraint {
    enum class Kind : std::uint8_t { Length, Min, Percentage };
    Kind kind = Kind::Length;
    std::uint16_t value = 0;

    // Exactly n cells.
    static constexpr Constraint length(std::uint16_t n) { return {Kind::Length, n}; }
    // At least n cells; takes the space left over by the others.
    static constexpr Constraint min(std::uint16_t n) { return {Kind::Min, n}; }
    // p percent (0 to 100) of the space, rounded to the nearest cell.
    static constexpr Constraint percentage(std::uint16_t p) { return {Kind::Percentage, p}; }

    constexpr bool operator==(const Constraint&) const = default;
};

enum class Direction : std::uint8_t { Vertical, Horizontal };

// Splits a rectangle into consecutive segments, top to bottom or left to right.
//
// The rule: each segment first gets its wanted size (Length n and Min n: n; Percentage p: the
// share of the space after spacing, rounded). Space left over goes to the Min segments (shared
// equally, any remainder to the first ones), or to the last segment when there is no Min. When the
// wanted sizes do not fit, segments give up cells in this order until they do: Percentage segments,
// then Min segments, then Length segments, each group from the last segment backwards. Segments are
// separated by `spacing` cells. Every segment lies inside the area; an empty area gives empty
// segments.
class Layout {
public:
    static Layout vertical(std::vector<Constraint> constraints) {
        return Layout(Direction::Vertical, std::move(constraints));
    }
    static Layout horizontal(std::vector<Constraint> constraints) {
        return Layout(Direction::Horizontal, std::move(constraints));
    }

    Layout& spacing(std::uint16_t cells) & {
        spacing_ = cells;
        return *this;
    }
    Layout&& spacing(std::uint16_t cells) && {
        spacing_ = cells;
        return std::move(*this);
    }

    // One rectangle per constraint, in order.
    std::vector<Rect> split(Rect area) const;

private:
    Layout(Direction direction, std::vector<Constraint> constraints)
        : direction_(direction), constraints_(std::move(constraints)) {}

    Direction direction_;
    std::vector<Constraint> constraints_;
    std::uint16_t spacing_ = 0;
};

// The sizes `split` gives along one axis of `total` cells (no spacing); exposed for the table.
std::vector<std::uint16_t> solve_lengths(const std::vector<Constraint>& constraints, std::uint16_t total);

}  // namespace term
