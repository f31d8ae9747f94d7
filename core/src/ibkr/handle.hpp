#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/broker.hpp"
#include "core/src/ibkr/order_pairing.hpp"
#include "tws/src/client.hpp"

namespace pelbrook::ibkr {

// Trading, lookups and the account switch over one TWS session. Shared by the front end and the
// live threads; the client slot, the account code and the shutdown flag are its mutable parts.
class IbkrHandle : public BrokerHandle {
public:
    IbkrHandle(std::shared_ptr<tws::Client> client, std::string account_id,
               std::shared_ptr<std::atomic<bool>> shutdown);

    // The connected client, or Config "IBKR client disconnected" once disconnect has run.
    Result<std::shared_ptr<tws::Client>> client() const;
    // The current account code (a copy).
    std::string account_id() const;
    const std::shared_ptr<std::atomic<bool>>& shutdown_flag() const { return shutdown_; }
    // The symbol whose quotes the front end wants; empty for none. The quote thread follows it.
    std::string quote_symbol() const;
    OrderSightings& sightings() const { return sightings_; }

    Result<OrderAck> place_order(const OrderRequest& request) override;
    Result<std::string> cancel_order(std::string_view account_id, std::string_view order_id) override;
    Result<std::string> close_position(std::string_view position_code, std::string_view symbol) override;
    Result<std::vector<SymbolSuggest>> search_symbol(std::string_view query) override;
    Result<Instrument> get_instrument_info(std::string_view symbol) override;
    // Takes effect at once for trading; the account thread of the streamer then confirms the
    // switch and sends the new account's picture.
    Result<void> switch_account(std::string_view account_id) override;
    // Only the first symbol is followed: the quote line shows one symbol at a time.
    Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override;
    Result<std::vector<Position>> get_positions() override;
    Result<std::vector<Order>> get_orders() override;
    bool lists_on_request() const override { return true; }
    // One market data line, for the symbol on screen.
    bool quotes_many_symbols() const override { return false; }
    // TWS has no close request: the front end closes with a market order of the opposite side.
    bool closes_positions() const override { return false; }
    std::string broker_name() const override { return "ibkr"; }
    // Sets the shutdown flag and closes the session at once: every stream of the connection
    // ends, whoever still holds a reference to the client.
    void disconnect() override;

private:
    std::shared_ptr<std::atomic<bool>> shutdown_;
    mutable std::mutex client_mutex_;
    std::shared_ptr<tws::Client> client_slot_;
    mutable std::shared_mutex account_mutex_;
    std::string account_id_;
    mutable std::mutex quote_mutex_;
    std::string quote_symbol_;
    mutable OrderSightings sightings_;
};

// An order id text: an optional sign, then decimal digits only, within the signed 32-bit range.
std::optional<std::int32_t> parse_order_id(std::string_view text);

}  // namespace pelbrook::ibkr
