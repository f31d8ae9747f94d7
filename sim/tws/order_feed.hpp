#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "sim/market/market.hpp"
#include "sim/tws/order_lifecycle.hpp"
#include "tws/src/records.hpp"

namespace pelbrook::sim {

// Turns the market's order changes into the messages a gateway sends for them: a new order as
// PreSubmitted then Submitted, fills as executions with commission reports, a cancellation as
// PendingCancel then Cancelled with notice 202, a rejection as Inactive with notice 201.
// Not thread-safe: its owner serialises the calls.
class OrderFeed {
public:
    // An order the market held before the feed watched it: remembered without messages.
    void remember(const market::MarketOrder& order, const tws::Contract& contract);
    // The TWS client that is placing this order id; orders from elsewhere belong to client 0.
    void expect(std::int64_t order_id, int client_id);
    void forget_expected(std::int64_t order_id);
    // The messages for a change of an order; empty when a change at least as new was handled.
    std::string on_change(const market::MarketOrder& order, const tws::Contract& contract);
    // The answer to an open-orders request before its end marker: the working orders. Completed
    // orders reached the clients through the live order messages as they happened.
    std::string open_orders() const;

private:
    struct Known {
        market::MarketOrder order;
        tws::Contract contract;
        int client_id = 0;
        double last_fill_price = 0;
    };

    OrderPicture picture(const Known& known) const;
    std::string fill(Known& known, const market::MarketOrder& now);
    std::string finish(Known& known, const market::MarketOrder& now);

    std::map<std::int64_t, Known> orders_;
    std::map<std::int64_t, int> expected_owner_;
    int next_exec_ = 1;
};

// The gateway's status text of an order as the market has it.
std::string gateway_status(market::OrderStatus status);

}  // namespace pelbrook::sim
