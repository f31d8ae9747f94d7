#include "tui/src/trading/pnl.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string_view>
#include <utility>

#include "tui/src/app/app.hpp"
#include "tui/src/trading/order_view.hpp"

namespace pelbrook::tui {

namespace {

// A finished order that opened or closed a position, read once so the matching passes need not
// go back to the (large) order records.
struct Fill {
    bool opening = false;
    std::string_view instrument;
    double price = 0.0;
    double quantity = 0.0;
    const Order* order = nullptr;
};

// An opening fill still waiting to be matched.
struct OpenLot {
    double price;
    double quantity;
};

// Below this a lot counts as used up, so rounding dust never matches a later close.
constexpr double kLotDust = 0.0001;

std::optional<Fill> read_fill(const Order& order) {
    if (!order.legs || order.legs->empty() || !is_finished(order) || !order.averagePrice) return std::nullopt;
    const auto& effect = order.legs->front().positionEffect;
    if (!effect) return std::nullopt;
    Fill fill;
    fill.price = *order.averagePrice;
    fill.order = &order;
    if (*effect == "OPENING") {
        if (!order.filledQuantity || *order.filledQuantity == 0.0) return std::nullopt;
        if (!order.instrument || order.instrument->empty()) return std::nullopt;
        fill.opening = true;
        fill.instrument = *order.instrument;
        fill.quantity = std::fabs(*order.filledQuantity);
        return fill;
    }
    if (*effect == "CLOSING") {
        fill.quantity = std::fabs(order.filledQuantity.value_or(0.0));
        if (!(fill.quantity > 0.0)) return std::nullopt;
        if (order.instrument) fill.instrument = *order.instrument;
        return fill;
    }
    return std::nullopt;
}

}  // namespace

std::unordered_map<std::string, double> realised_pnl(const std::vector<const Order*>& newest_first) {
    std::vector<std::pair<std::string_view, const Order*>> oldest_first;
    oldest_first.reserve(newest_first.size());
    for (const Order* order : newest_first) oldest_first.emplace_back(order_time_key(*order), order);
    std::stable_sort(oldest_first.begin(), oldest_first.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Fill> fills;
    for (const auto& entry : oldest_first) {
        if (auto fill = read_fill(*entry.second)) fills.push_back(*fill);
    }

    // Every opening fill is queued before any close is matched.
    std::unordered_map<std::string_view, std::deque<OpenLot>> lots;
    for (const Fill& fill : fills) {
        if (fill.opening) lots[fill.instrument].push_back({fill.price, fill.quantity});
    }

    std::unordered_map<std::string, double> realised;
    for (const Fill& fill : fills) {
        if (fill.opening) continue;
        auto key = order_key(*fill.order);
        if (!key) continue;
        // An absent instrument never has a queue: opening fills need a non-empty one.
        const auto queue = fill.order->instrument ? lots.find(fill.instrument) : lots.end();
        if (queue == lots.end()) continue;

        const bool buy = fill.order->side && *fill.order->side == "BUY";
        double remaining = fill.quantity;
        double sum = 0.0;
        auto& open = queue->second;
        while (remaining > 0.0 && !open.empty()) {
            OpenLot& front = open.front();
            const double matched = std::min(remaining, front.quantity);
            sum += matched * (buy ? front.price - fill.price : fill.price - front.price);
            front.quantity -= matched;
            remaining -= matched;
            if (front.quantity < kLotDust) open.pop_front();
        }
        realised[std::move(*key)] = sum;
    }
    return realised;
}

}  // namespace pelbrook::tui
