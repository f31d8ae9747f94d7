/*
 * Pairs TWS open-order records with their status records by order key and builds the connector's
 * Order from each pair. OrderSightings, shared and mutex-guarded, stamps each key once with the
 * time it was first seen, which becomes the order's issue and transaction time.
 */
#include "core/src/ibkr/order_pairing.hpp"

#include <chrono>
#include <utility>

#include "core/src/ibkr/types.hpp"

namespace pelbrook::ibkr {

std::string order_key_text(const tws::OrderKey& key) {
    // Order ids show as the plain number; perm ids get PERM_KEY_PREFIX, which cancel_order
    // refuses.
    if (key.by == tws::OrderKey::By::OrderId) return std::to_string(key.value);
    return std::string(PERM_KEY_PREFIX) + std::to_string(key.value);
}

std::string OrderSightings::first_seen(const tws::OrderKey& key) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = seen_.try_emplace(key);
    if (inserted) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        // Only the first sighting sets the time; later calls return it unchanged.
        it->second = epoch_ms_to_iso(now.count());
    }
    return it->second;
}

OrderPairing::OrderPairing(int own_client_id, OrderSightings& sightings)
    : own_client_id_(own_client_id), sightings_(sightings) {}

Order OrderPairing::add(const tws::OpenOrder& open) {
    const auto key = tws::order_key(open, own_client_id_);
    open_.insert_or_assign(key, open);
    return make(open, key);
}

std::optional<Order> OrderPairing::add(const tws::OrderStatus& status) {
    const auto key = tws::order_key(status, own_client_id_);
    // A status that arrives before its open order is kept and used once the open order comes;
    // until then no Order is made.
    statuses_.insert_or_assign(key, status);
    auto open = open_.find(key);
    if (open == open_.end()) return std::nullopt;
    return make(open->second, key);
}

Order OrderPairing::make(const tws::OpenOrder& open, const tws::OrderKey& key) {
    auto status = statuses_.find(key);
    Order order = order_from_ibkr(
        open, status == statuses_.end() ? std::nullopt : std::optional<tws::OrderStatus>(status->second));
    order.orderId = order_key_text(key);
    order.orderChainId = order.orderId;
    order.issueTime = sightings_.first_seen(key);
    order.transactionTime = order.issueTime;
    return order;
}

}  // namespace pelbrook::ibkr
