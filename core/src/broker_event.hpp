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

// How the connector's link to the broker stands.
enum class Link {
    // Working: data is current.
    Up,
    // Connected, but the broker says its data is not current (e.g. its own link is down).
    Stale,
    // Gone: nothing more arrives on this connection; a new connection is needed.
    Down,
};

// A change of the link, sent when it is lost, degraded or restored.
struct ConnectionState {
    Link link = Link::Up;
    // Short words for the header: "push channel closed", "no heartbeat for 15 s", ...
    std::string reason;
    // The broker restored the link but dropped its subscriptions: market data must be asked
    // for again.
    bool resubscribe = false;
    bool operator==(const ConnectionState&) const = default;
};

}  // namespace event

using BrokerEvent = std::variant<event::Accounts, event::AccountSwitched, event::AccountMetrics,
                                 event::Orders, event::Positions, event::Instruments, event::PriceUpdate,
                                 event::ShortLocateDestinations, event::Idle, event::ConnectionState>;

using EventSender = Sender<BrokerEvent>;
using EventReceiver = Receiver<BrokerEvent>;

}  // namespace pelbrook
