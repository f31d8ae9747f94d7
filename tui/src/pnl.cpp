/*
 * Works out realised profit and loss for each closing order by first-in, first-out matching.
 * realised_pnl sorts the orders ascending by order_time_key. It then queues every finished opening
 * fill as a lot for its instrument. Next it walks the finished closing orders in the same order,
 * taking lots from the front of that instrument's queue, and stores each close's sum under its
 * order key. Whether an order opens or closes comes only from its first leg's positionEffect.
 */
#include "tui/src/pnl.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string_view>

#include "tui/src/order_view.hpp"

namespace pelbrook::tui {

namespace {

// An opening fill still waiting to be matched.
struct OpenLot {
    double price;
    double quantity;
};

// Below this a lot counts as used up, so rounding dust never matches a later close.
constexpr double kLotDust = 0.0001;

const std::optional<std::string>* first_leg_effect(const Order& order) {
    if (!order.legs || order.legs->empty()) return nullptr;
    const auto& effect = order.legs->front().positionEffect;
    return effect ? &effect : nullptr;
}

bool has_effect(const Order& order, std::string_view wanted) {
    const auto* effect = first_leg_effect(order);
    return effect != nullptr && **effect == wanted;
}

}  // namespace

std::unordered_map<std::string, double> realised_pnl(const std::vector<const Order*>& newest_first) {
    std::vector<const Order*> oldest_first = newest_first;
    // Stable, so orders with equal time keys keep the order they were passed in.
    std::stable_sort(oldest_first.begin(), oldest_first.end(),
                     [](const Order* a, const Order* b) { return order_time_key(*a) < order_time_key(*b); });

    std::unordered_map<std::string, std::deque<OpenLot>> lots;
    for (const Order* order : oldest_first) {
        if (!has_effect(*order, "OPENING") || !is_finished(*order)) continue;
        if (!order->averagePrice || !order->filledQuantity || *order->filledQuantity == 0.0) continue;
        if (!order->instrument || order->instrument->empty()) continue;
        lots[*order->instrument].push_back({*order->averagePrice, std::fabs(*order->filledQuantity)});
    }

    std::unordered_map<std::string, double> realised;
    for (const Order* order : oldest_first) {
        if (!has_effect(*order, "CLOSING") || !is_finished(*order) || !order->averagePrice) continue;
        const double filled = std::fabs(order->filledQuantity.value_or(0.0));
        // This also drops a NaN fill, since every comparison with NaN is false.
        if (!(filled > 0.0)) continue;
        const auto key = order_key(*order);
        if (!key) continue;
        const auto queue = lots.find(order->instrument.value_or(""));
        if (queue == lots.end()) continue;

        const bool buy = order->side && *order->side == "BUY";
        const double close_price = *order->averagePrice;
        double remaining = filled;
        double sum = 0.0;
        auto& open = queue->second;
        while (remaining > 0.0 && !open.empty()) {
            OpenLot& front = open.front();
            const double matched = std::min(remaining, front.quantity);
            // A BUY close buys back a short, so it gains when the open price was higher. Example:
            // lots of 10 at 100 and 5 at 104, then a SELL close of 12 at 110. That gives 10×10 =
            // 100, then 2×6 = 12, so the sum is 112, and 3 at 104 stay queued.
            sum += matched * (buy ? front.price - close_price : close_price - front.price);
            front.quantity -= matched;
            remaining -= matched;
            if (front.quantity < kLotDust) open.pop_front();
        }
        // A close that finds no lots left still records 0, and a repeated key overwrites the
        // earlier sum.
        realised[*key] = sum;
    }
    return realised;
}

}  // namespace pelbrook::tui
