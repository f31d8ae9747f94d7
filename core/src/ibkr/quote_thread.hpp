#pragma once

#include <optional>
#include <string>

#include "core/src/broker.hpp"
#include "core/src/ibkr/handle.hpp"
#include "tws/src/client.hpp"

namespace pelbrook::ibkr {

// One market data item of `symbol`'s line as a broker event: a quote change, the price grid
// (minimum tick) as an instrument, or a note on the line. None for items the front end does not
// show (sizes, times, a price of none).
std::optional<BrokerEvent> quote_event(const std::string& symbol, const tws::MarketDataItem& item);

// The quote thread's body: keeps one market data line open for the handle's quote symbol,
// asking for delayed data once per connection, and turns its items into events. Returns on the
// shutdown flag, a closed connection or a failed send.
void follow_quotes(const IbkrHandle& handle, const EventSender& sender);

}  // namespace pelbrook::ibkr
