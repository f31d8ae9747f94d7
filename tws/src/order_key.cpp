/*
 * Keys an order by its order id when it is this client's and positive, otherwise by permId.
 */
#include "tws/src/order_key.hpp"

namespace tws {

OrderKey order_key(std::int32_t order_id, std::int32_t client_id, std::int64_t perm_id, int own_client_id) {
    if (order_id > 0 && client_id == own_client_id) return {OrderKey::By::OrderId, order_id};
    return {OrderKey::By::PermId, perm_id};
}

}  // namespace tws
