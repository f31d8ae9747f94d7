/*
 * Decides whether an order is finished from its exact status text, and orders the session's orders
 * newest first by their time key. sorted_orders copies the records in the order sorted_order_refs
 * computes, so the two always agree.
 */
#include "tui/src/trading/order_view.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace pelbrook::tui {

bool is_finished_status(std::string_view status) {
    // Both spellings of cancelled are listed, and the match is case-sensitive, so "Filled" counts
    // as still working.
    static constexpr std::array<std::string_view, 6> finished = {"FILLED",   "COMPLETED", "CANCELLED",
                                                                 "CANCELED", "REJECTED",  "EXPIRED"};
    return std::find(finished.begin(), finished.end(), status) != finished.end();
}

bool is_finished(const Order& order) { return order.status && is_finished_status(*order.status); }

// The view points into the order's own string, so it is valid only as long as the order is.
std::string_view order_time_key(const Order& order) {
    if (order.transactionTime) return *order.transactionTime;
    if (order.issueTime) return *order.issueTime;
    return {};
}

std::vector<const Order*> sorted_order_refs(const SessionOrders& orders) {
    // Sorting (key, order) pairs keeps the comparisons away from the large order records.
    std::vector<std::pair<std::string_view, const Order*>> keyed;
    keyed.reserve(orders.size());
    for (const auto& [key, order] : orders) keyed.emplace_back(order_time_key(order), &order);
    // Keys compare as text, and the empty key of an untimed order sorts last; equal keys keep the
    // map's iteration order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const Order*> refs;
    refs.reserve(keyed.size());
    for (const auto& entry : keyed) refs.push_back(entry.second);
    return refs;
}

std::vector<Order> sorted_orders(const SessionOrders& orders) {
    std::vector<Order> copies;
    copies.reserve(orders.size());
    for (const Order* order : sorted_order_refs(orders)) copies.push_back(*order);
    return copies;
}

}  // namespace pelbrook::tui
