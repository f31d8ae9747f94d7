/*
 * Defaults for BrokerHandle's optional operations: requests succeed doing nothing and lists come
 * back empty. The flags say lists arrive only as pushed events, quotes cover many symbols, and
 * close_position closes positions itself.
 */
#include "core/src/broker.hpp"

namespace pelbrook {

Result<void> BrokerHandle::subscribe_quotes(const std::vector<std::string>&) { return {}; }
Result<std::vector<Position>> BrokerHandle::get_positions() { return std::vector<Position>{}; }
Result<std::vector<Order>> BrokerHandle::get_orders() { return std::vector<Order>{}; }
bool BrokerHandle::lists_on_request() const { return false; }
bool BrokerHandle::quotes_many_symbols() const { return true; }
bool BrokerHandle::closes_positions() const { return true; }
Result<void> BrokerHandle::request_order_history(std::int64_t, std::int64_t) { return {}; }
void BrokerHandle::disconnect() {}

}  // namespace pelbrook
