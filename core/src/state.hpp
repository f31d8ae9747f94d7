#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/src/broker_event.hpp"
#include "core/src/diagnostics.hpp"
#include "core/src/types.hpp"

namespace pelbrook {

// The front end's picture of the connected broker. Owned by one thread at a time; changed
// only through apply().
struct AppState {
    std::optional<AccountMetrics> metrics;
    std::vector<Account> accounts;
    std::vector<Position> positions;
    std::vector<Order> orders;
    std::vector<Instrument> instruments;
    std::string connection_status = "Disconnected";
    std::vector<std::string> short_locate_destinations;
    std::optional<Account> current_account;
    std::unordered_map<std::string, PriceQuote> quotes;
    std::unordered_map<std::string, AccountMetrics> metrics_cache;
    std::unordered_map<std::string, std::vector<Position>> pending_positions;
    std::unordered_map<std::string, std::vector<Order>> pending_orders;
    bool connected = false;

    static AppState new_state() { return AppState{}; }

    std::optional<std::string> current_account_id() const;
    // True for an empty id, when no account is current, or for the current account's exact id.
    bool is_current_account(std::string_view account_id) const;
    void apply(BrokerEvent event);
};

}  // namespace pelbrook
