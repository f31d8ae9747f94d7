#pragma once

#include <compare>
#include <cstdint>

#include "tws/src/records.hpp"

namespace tws {

// What tells one order from another on a connection. An order id is only unique within the
// client that placed it, and orders entered by hand in TWS carry 0 or a negative one; the
// permId is the same for everyone. So this client's own orders are known by their order id
// (the id it places and cancels them by), every other order by its permId.
struct OrderKey {
    enum class By { OrderId, PermId };
    By by = By::OrderId;
    std::int64_t value = 0;

    auto operator<=>(const OrderKey&) const = default;
};

OrderKey order_key(std::int32_t order_id, std::int32_t client_id, std::int64_t perm_id, int own_client_id);
inline OrderKey order_key(const OpenOrder& o, int own_client_id) {
    return order_key(o.order_id, o.order.client_id, o.order.perm_id, own_client_id);
}
inline OrderKey order_key(const OrderStatus& s, int own_client_id) {
    return order_key(s.order_id, s.client_id, s.perm_id, own_client_id);
}
inline OrderKey order_key(const Execution& e, int own_client_id) {
    return order_key(e.order_id, e.client_id, e.perm_id, own_client_id);
}

}  // namespace tws
