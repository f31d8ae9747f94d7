#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/types.hpp"
#include "tws/src/order_key.hpp"
#include "tws/src/records.hpp"

// Telling orders apart on one connection and pairing their records.
namespace pelbrook::ibkr {

// Prefix of the key text of an order known by its permId (placed by hand in TWS or by another
// client): such an order id can never be one this session cancels by.
inline constexpr std::string_view PERM_KEY_PREFIX = "perm:";

// This client's own orders by their order id ("1001"), every other order by its permId
// ("perm:9001"), so a hand-entered order (id 0) never merges with another.
std::string order_key_text(const tws::OrderKey& key);

// When this session first saw each order. TWS reports no order times, so the first sighting
// stands in for them. Shared by every reader of orders on one connection.
class OrderSightings {
public:
    // The ISO time of the first sighting of `key`; now when it was never seen before.
    std::string first_seen(const tws::OrderKey& key);

private:
    std::mutex mutex_;
    std::map<tws::OrderKey, std::string> seen_;
};

// Pairs open-order records with order-status records of the same key and turns them into
// orders keyed and timed as above.
class OrderPairing {
public:
    OrderPairing(int own_client_id, OrderSightings& sightings);

    Order add(const tws::OpenOrder& open);
    // The order the status belongs to, once its open-order record has been seen.
    std::optional<Order> add(const tws::OrderStatus& status);

private:
    Order make(const tws::OpenOrder& open, const tws::OrderKey& key);

    int own_client_id_;
    OrderSightings& sightings_;
    std::map<tws::OrderKey, tws::OpenOrder> open_;
    std::map<tws::OrderKey, tws::OrderStatus> statuses_;
};

}  // namespace pelbrook::ibkr
