#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/src/error.hpp"
#include "sim/dxtrade/server.hpp"
#include "sim/market/market.hpp"

namespace pelbrook::sim {

// The market served as a DXtrade web API: the login of `DxTradeSim`, then per login session a
// selected account whose accounts, metrics, positions, orders, instruments and subscribed
// quotes go out on its push connections as they change; orders, cancels, position closes,
// symbol lookup, quote subscription, the day's order history and account switches.
// API requests need the session cookie of a login and the page's CSRF token.
class DxTradeMarketFront {
public:
    static Result<std::unique_ptr<DxTradeMarketFront>> start(std::shared_ptr<market::Market> market,
                                                             DxTradeSimOptions options = {});
    // Closes the push connections, then stops the server and its thread.
    ~DxTradeMarketFront();
    DxTradeMarketFront(const DxTradeMarketFront&) = delete;
    DxTradeMarketFront& operator=(const DxTradeMarketFront&) = delete;

    std::uint16_t port() const;
    std::string base_url() const;
    // The web server underneath (for tests: recorded requests, push connection counts).
    DxTradeSim& server();

    struct Impl;

private:
    explicit DxTradeMarketFront(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace pelbrook::sim
