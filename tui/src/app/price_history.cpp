/*
 * Keeps a rolling series of quote mid prices, one per fixed time step, and draws it as a
 * block-character sparkline. `add` gets each mid from `mid_price`. It overwrites the newest point
 * while quotes stay in the same step and appends a point otherwise. `points` flattens the deque
 * into the vector that `sparkline` scales.
 */
#include "tui/src/app/price_history.hpp"

#include <algorithm>
#include <cmath>

namespace pelbrook::tui {

void PriceHistory::add(const PriceQuote& quote, std::chrono::steady_clock::time_point when) {
    const auto mid = mid_price(quote);
    if (!mid) return;
    // Steps count from the clock's epoch: with a 5 s step, times at 12 s and 14 s both give index
    // 2, so the later quote replaces the earlier one.
    const std::int64_t index = when.time_since_epoch() / step;
    if (!points_.empty() && points_.back().step_index == index) {
        points_.back().mid = *mid;
        return;
    }
    points_.push_back(Point{index, *mid});
    // Points of steps too long ago go, also when quotes paused in between.
    while (!points_.empty() && points_.front().step_index <= index - static_cast<std::int64_t>(max_points))
        points_.pop_front();
}

std::vector<double> PriceHistory::points() const {
    std::vector<double> mids;
    mids.reserve(points_.size());
    for (const auto& point : points_) mids.push_back(point.mid);
    return mids;
}

std::optional<double> mid_price(const PriceQuote& quote) {
    if (!quote.bid || !quote.ask) return std::nullopt;
    const double bid = *quote.bid;
    const double ask = *quote.ask;
    if (!std::isfinite(bid) || !std::isfinite(ask) || bid <= 0 || ask <= 0 || bid > ask) return std::nullopt;
    // Halving before adding keeps two huge finite prices from summing to infinity; the check below
    // still guards the result.
    const double mid = bid / 2 + ask / 2;
    return std::isfinite(mid) ? std::optional(mid) : std::nullopt;
}

std::string sparkline(const std::vector<double>& points) {
    static constexpr const char* levels[] = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
    constexpr std::size_t top = std::size(levels) - 1;
    if (points.empty()) return {};
    const auto [low, high] = std::minmax_element(points.begin(), points.end());
    const double range = *high - *low;
    std::string line;
    for (const double point : points) {
        // Scales each point onto levels 0 to 7: with low 10 and high 12, a point of 11 gives
        // lround(0.5 × 7) = 4, "▅". When every point is equal, all of them take level 3, "▄".
        const std::size_t level =
            range > 0 ? static_cast<std::size_t>(std::lround((point - *low) / range * top)) : top / 2;
        line += levels[std::min(level, top)];
    }
    return line;
}

}  // namespace pelbrook::tui
