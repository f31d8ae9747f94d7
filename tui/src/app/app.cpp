/*
 * Gives an order's key: its chain id when set, else its order id.
 */
#include "tui/src/app/app.hpp"

namespace pelbrook::tui {

std::optional<std::string> order_key(const Order& order) {
    if (order.orderChainId) return order.orderChainId;
    return order.orderId;
}

}  // namespace pelbrook::tui
