/*
 * Classifies orders as finished by status text and lists the session map newest first, by
 * transaction time, else issue time.
 */
#include "tui/src/order_view.hpp"

#include <algorithm>
#include <array>

namespace pelbrook::tui {

bool is_finished_status(std::string_view status) {
    // Exact, case-sensitive match; both spellings of cancelled count, "filled" does not.
    static constexpr std::array<std::string_view, 6> finished = {"FILLED",   "COMPLETED", "CANCELLED",
                                                                 "CANCELED", "REJECTED",  "EXPIRED"};
    return std::find(finished.begin(), finished.end(), status) != finished.end();
}

bool is_finished(const Order& order) { return order.status && is_finished_status(*order.status); }

std::string_view order_time_key(const Order& order) {
    if (order.transactionTime) return *order.transactionTime;
    if (order.issueTime) return *order.issueTime;
    return {};
}

std::vector<const Order*> sorted_order_refs(const SessionOrders& orders) {
    std::vector<const Order*> refs;
    refs.reserve(orders.size());
    for (const auto& [key, order] : orders) refs.push_back(&order);
    // Keys compare as strings, descending; an order with neither time has an empty key and sorts
    // last, and ties keep map order.
    std::stable_sort(refs.begin(), refs.end(),
                     [](const Order* a, const Order* b) { return order_time_key(*a) > order_time_key(*b); });
    return refs;
}

std::vector<Order> sorted_orders(const SessionOrders& orders) {
    std::vector<Order> copies;
    copies.reserve(orders.size());
    for (const Order* order : sorted_order_refs(orders)) copies.push_back(*order);
    return copies;
}

}  // namespace pelbrook::tui
