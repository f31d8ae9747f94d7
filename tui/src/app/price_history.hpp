#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/src/types.hpp"

namespace pelbrook::tui {

// The mid prices a symbol's quotes gave over the last few minutes, for the quote line's
// sparkline: one point per step of time, the last quote of the step winning, so a burst of
// quotes weighs no more than a quiet spell.
class PriceHistory {
public:
    static constexpr std::chrono::seconds step{5};
    static constexpr std::size_t max_points = 36;  // three minutes

    // Notes the quote's mid price at `when`; a quote without a usable bid and ask adds nothing.
    void add(const PriceQuote& quote, std::chrono::steady_clock::time_point when);

    // The points, oldest first.
    std::vector<double> points() const;

private:
    struct Point {
        std::int64_t step_index = 0;
        double mid = 0.0;
    };
    std::deque<Point> points_;
};

// The mid of a two-sided quote whose prices look like prices (finite, above 0, bid at most ask).
std::optional<double> mid_price(const PriceQuote& quote);

// The points drawn with block characters, lowest "▁" to highest "█"; a flat line is drawn at
// mid height.
std::string sparkline(const std::vector<double>& points);

}  // namespace pelbrook::tui
