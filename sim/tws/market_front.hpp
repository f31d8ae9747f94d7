#pragma once

#include <cstdint>
#include <memory>

#include "sim/market/market.hpp"
#include "tws/src/error.hpp"

namespace pelbrook::sim {

class MarketDesk;
class TwsSim;

// The demo market served over the TWS API socket protocol on 127.0.0.1, as TWS or IB Gateway
// serves a login: every account of the market, its positions, orders, account summary and P&L,
// symbol lookups, placing and cancelling orders, and order pushes to every connected client.
class TwsMarketFront {
public:
    // Serves on the port, or on an ephemeral one for 0.
    static tws::Result<std::unique_ptr<TwsMarketFront>> start(std::shared_ptr<market::Market> market,
                                                              std::uint16_t port = 0);
    // Closes every connection and waits for their threads.
    ~TwsMarketFront();
    TwsMarketFront(const TwsMarketFront&) = delete;
    TwsMarketFront& operator=(const TwsMarketFront&) = delete;

    std::uint16_t port() const;
    TwsSim& server();

private:
    TwsMarketFront(std::shared_ptr<market::Market> market, std::shared_ptr<MarketDesk> desk,
                   std::unique_ptr<TwsSim> server, int listener);

    std::shared_ptr<market::Market> market_;
    std::shared_ptr<MarketDesk> desk_;
    std::unique_ptr<TwsSim> server_;
    int listener_;
};

}  // namespace pelbrook::sim
