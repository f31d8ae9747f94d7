#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/types.hpp"
#include "tui/src/app/app.hpp"

namespace pelbrook::tui {

// "FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED" or "EXPIRED", exactly.
bool is_finished_status(std::string_view status);
// An order in one of the finished statuses; without a status it is still working.
bool is_finished(const Order& order);

// `transactionTime`, else `issueTime`, else "": the key the orders table sorts by.
std::string_view order_time_key(const Order& order);

// The session orders, newest first: stably sorted by descending time key, so orders without a
// time come last. The orders table and every key that picks a row by index use this order.
std::vector<Order> sorted_orders(const SessionOrders& orders);
// The same order without copying: pointers into `orders`, valid while it is unchanged.
std::vector<const Order*> sorted_order_refs(const SessionOrders& orders);

}  // namespace pelbrook::tui
