#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/src/broker_event.hpp"
#include "core/src/error.hpp"
#include "core/src/order_request.hpp"
#include "core/src/state.hpp"
#include "core/src/types.hpp"

namespace pelbrook {

// Requests to the connected broker. Every operation blocks until the broker answers, so the front
// end calls them from its broker worker, never from the screen's thread; the handle is shared
// between threads, so implementations guard their own mutable parts.
class BrokerHandle {
public:
    virtual ~BrokerHandle() = default;

    // A failure marked `is_no_answer()` may still have reached the broker.
    virtual Result<OrderAck> place_order(const OrderRequest& request) = 0;
    virtual Result<std::string> cancel_order(std::string_view account_id, std::string_view order_id) = 0;
    virtual Result<std::string> close_position(std::string_view position_code, std::string_view symbol) = 0;
    virtual Result<std::vector<SymbolSuggest>> search_symbol(std::string_view query) = 0;
    virtual Result<Instrument> get_instrument_info(std::string_view symbol) = 0;
    virtual Result<void> switch_account(std::string_view account_id) = 0;
    // Asks for the symbols' quotes besides those asked for before, the first being the one on
    // screen. A broker that streams one symbol at a time follows the first and drops the others.
    virtual Result<void> subscribe_quotes(const std::vector<std::string>& symbols);
    // False when quotes stream for one symbol at a time (the last one asked for first).
    virtual bool quotes_many_symbols() const;
    virtual Result<std::vector<Position>> get_positions();
    virtual Result<std::vector<Order>> get_orders();
    // True when get_positions and get_orders answer with the broker's lists; false when the lists
    // only arrive as pushed events (the defaults above then answer with nothing to apply).
    virtual bool lists_on_request() const;
    // True when close_position closes a position by itself; false when the front end must send
    // an order of the opposite side instead.
    virtual bool closes_positions() const;
    virtual std::string broker_name() const = 0;
    virtual Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms);
    virtual void disconnect();
};

// One-shot starter of a connector's live-update threads.
class BrokerStreamer {
public:
    virtual ~BrokerStreamer() = default;
    // Starts the threads, each owning a sender, and returns the receiving end. Call once.
    virtual Result<EventReceiver> start() && = 0;
};

// What a successful connect hands to the front end.
struct BrokerSession {
    AppState state;
    std::shared_ptr<BrokerHandle> handle;
    std::unique_ptr<BrokerStreamer> streamer;
};

// Starts `streamer`, consuming it.
inline Result<EventReceiver> start_streamer(std::unique_ptr<BrokerStreamer> streamer) {
    return std::move(*streamer).start();
}

}  // namespace pelbrook
