#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/tws/server.hpp"

namespace pelbrook::sim {

// A quote as a TWS front serves it; a price below zero is "none now".
struct TickerQuote {
    double bid = -1;
    double ask = -1;
    double last = -1;
    double bid_size = 0;
    double ask_size = 0;
    double last_size = 0;

    bool operator==(const TickerQuote&) const = default;
};

// What a market data request found.
struct QuotedInstrument {
    std::string symbol;
    int con_id = 0;
    double min_tick = 0.01;
    // Served as delayed data only, as a gateway does for an account without a live
    // subscription to it.
    bool delayed_only = false;
    TickerQuote quote;
};

// The market data lines of a server's clients: the data type each client asked for, the
// answer to a subscription, ticks as quotes move, cancelling. Not thread-safe: its owner
// serialises the calls.
class QuoteLines {
public:
    using Lookup = std::function<std::optional<QuotedInstrument>(int con_id, const std::string& symbol)>;

    // Answers RequestMarketDataType, RequestMktData and CancelMktData; false for any other
    // request. A subscription gets error 200 for an unknown contract, 354 for delayed-only data
    // the client did not ask for; otherwise the kind of data, the minimum tick and the quote.
    bool answer(const TwsRequest& request, const std::shared_ptr<TwsPeer>& peer, const Lookup& lookup);
    // The ticks of what changed, to every line of the symbol.
    void publish(const std::string& symbol, const TickerQuote& quote);
    // The client is gone.
    void forget(const TwsPeer& peer);

private:
    struct Line {
        std::shared_ptr<TwsPeer> peer;
        int ticker_id = 0;
        std::string symbol;
        bool delayed = false;
        TickerQuote sent;
    };

    void subscribe(const std::shared_ptr<TwsPeer>& peer, int ticker_id,
                   const std::optional<QuotedInstrument>& found);

    std::vector<Line> lines_;
    std::map<const TwsPeer*, int> data_types_;
};

}  // namespace pelbrook::sim
