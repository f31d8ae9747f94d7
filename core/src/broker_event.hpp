#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/src/channel.hpp"
#include "core/src/types.hpp"

namespace pelbrook {

// Messages from connector threads to the main loop, in their fixed order.
namespace event {

struct Accounts {
    std::vector<Account> accounts;
    std::optional<Account> current;
    bool operator==(const Accounts&) const = default;
};
struct AccountSwitched {
    std::string account_id;
    bool operator==(const AccountSwitched&) const = default;
};
struct AccountMetrics {
    std::string account_id;
    pelbrook::AccountMetrics metrics;
    bool operator==(const AccountMetrics&) const = default;
};
// The account's complete order list (the IBKR order stream sends only the changed order).
struct Orders {
    std::string account_id;
    std::vector<Order> orders;
    bool operator==(const Orders&) const = default;
};
// The account's complete position list.
struct Positions {
    std::string account_id;
    std::vector<Position> positions;
    bool operator==(const Positions&) const = default;
};
struct Instruments {
    std::vector<Instrument> instruments;
    bool operator==(const Instruments&) const = default;
};
struct PriceUpdate {
    PriceQuote quote;
    bool operator==(const PriceUpdate&) const = default;
};
struct ShortLocateDestinations {
    std::vector<std::string> destinations;
    bool operator==(const ShortLocateDestinations&) const = default;
};
// The push channel had nothing to read within its read timeout.
struct Idle {
    bool operator==(const Idle&) const = default;
};

}  // namespace event

using BrokerEvent = std::variant<event::Accounts, event::AccountSwitched, event::AccountMetrics,
                                 event::Orders, event::Positions, event::Instruments, event::PriceUpdate,
                                 event::ShortLocateDestinations, event::Idle>;

using EventSender = Sender<BrokerEvent>;
using EventReceiver = Receiver<BrokerEvent>;

}  // namespace pelbrook
