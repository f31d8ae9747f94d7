/*
 * Divides an extent among constraints and turns the resulting lengths into rectangles.
 * solve_lengths works in 32-bit sizes. It either cuts an excess from Percentage, then Min, then
 * Length segments, or hands spare cells to the Min segments, or to the last segment when there is
 * no Min. Layout::split first takes the spacing out of the extent, solves for the remainder, then
 * lays the segments end to end with clamping, so each rectangle stays inside the area.
 */
#include "term/src/layout.hpp"

#include <algorithm>
#include <numeric>

namespace term {

namespace {

using Kind = Constraint::Kind;

std::uint32_t wanted(const Constraint& c, std::uint16_t total) {
    if (c.kind == Kind::Percentage) {
        const std::uint32_t p = std::min<std::uint32_t>(c.value, 100);
        // Values above 100 are treated as 100. Adding 50 rounds half up: 25% of 10 gives (250 +
        // 50) / 100 = 3, and 33% of 10 gives 3.
        return (std::uint32_t{total} * p + 50) / 100;
    }
    return c.value;
}

// Takes cells away from segments of `kind`, last first, until `excess` is gone.
void shrink(std::vector<std::uint32_t>& sizes, const std::vector<Constraint>& constraints, Kind kind,
            std::uint32_t& excess) {
    // Walks from the last index down and stops as soon as the excess is gone.
    for (std::size_t i = sizes.size(); i-- > 0 && excess > 0;) {
        if (constraints[i].kind != kind) continue;
        const std::uint32_t cut = std::min(sizes[i], excess);
        sizes[i] -= cut;
        excess -= cut;
    }
}

}  // namespace

std::vector<std::uint16_t> solve_lengths(const std::vector<Constraint>& constraints, std::uint16_t total) {
    std::vector<std::uint32_t> sizes;
    for (const Constraint& c : constraints) sizes.push_back(wanted(c, total));
    // The sum is kept in 32 bits because several 16-bit sizes can together exceed 65535.
    const std::uint32_t sum = std::accumulate(sizes.begin(), sizes.end(), std::uint32_t{0});
    if (sum > total) {
        std::uint32_t excess = sum - total;
        // The excess carries from group to group. Example: total 10 with Length 4, Min 3,
        // Percentage 50 wants 4, 3, 5 = 12, and the Percentage segment gives up both extra cells,
        // leaving 4, 3, 3.
        for (Kind kind : {Kind::Percentage, Kind::Min, Kind::Length})
            shrink(sizes, constraints, kind, excess);
    } else if (sum < total && !sizes.empty()) {
        const std::uint32_t spare = total - sum;
        std::vector<std::size_t> growers;
        for (std::size_t i = 0; i < constraints.size(); ++i)
            if (constraints[i].kind == Kind::Min) growers.push_back(i);
        // With no Min segments, the last segment takes all the spare cells.
        if (growers.empty()) growers.push_back(sizes.size() - 1);
        const std::uint32_t share = spare / growers.size();
        std::uint32_t remainder = spare % growers.size();
        for (std::size_t i : growers) {
            // Example: 5 spare cells over two Min segments gives share 2 and remainder 1, so the
            // first grows by 3 and the second by 2.
            sizes[i] += share + (remainder > 0 ? 1 : 0);
            if (remainder > 0) --remainder;
        }
    }
    // After either branch, every size is at most total, so the narrowing to 16 bits keeps the
    // values.
    return std::vector<std::uint16_t>(sizes.begin(), sizes.end());
}

std::vector<Rect> Layout::split(Rect area) const {
    const bool vertical = direction_ == Direction::Vertical;
    const std::uint16_t extent = vertical ? area.height : area.width;
    const std::size_t gaps = constraints_.empty() ? 0 : constraints_.size() - 1;
    // The spacing is capped at the extent so the subtraction cannot wrap. With extent 5, spacing 3
    // and three segments, 6 is capped to 5 and solve_lengths gets 0.
    const std::uint32_t spacing_total = std::min<std::uint32_t>(extent, std::uint32_t{spacing_} * gaps);
    const auto lengths = solve_lengths(constraints_, static_cast<std::uint16_t>(extent - spacing_total));

    std::vector<Rect> out;
    std::uint32_t pos = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        // Clamping pos, and len below it, keeps every rectangle inside the area even when the
        // spacing was capped.
        if (i > 0) pos = std::min<std::uint32_t>(extent, pos + spacing_);
        const std::uint32_t len = std::min<std::uint32_t>(lengths[i], extent - pos);
        if (vertical)
            out.push_back(Rect{area.x, static_cast<std::uint16_t>(area.y + pos), area.width,
                               static_cast<std::uint16_t>(len)});
        else
            out.push_back(Rect{static_cast<std::uint16_t>(area.x + pos), area.y,
                               static_cast<std::uint16_t>(len), area.height});
        pos += len;
    }
    return out;
}

}  // namespace term
