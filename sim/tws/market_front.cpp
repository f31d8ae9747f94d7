#include "sim/tws/market_front.hpp"

#include <chrono>

#include "sim/tws/market_desk.hpp"
#include "sim/tws/server.hpp"

namespace pelbrook::sim {

namespace {

// How often P&L subscriptions hear of moved figures, as often as a gateway sends them.
constexpr std::chrono::milliseconds pnl_interval{1000};

}  // namespace

tws::Result<std::unique_ptr<TwsMarketFront>> TwsMarketFront::start(std::shared_ptr<market::Market> market,
                                                                   std::uint16_t port) {
    auto desk = std::make_shared<MarketDesk>(market);
    // The listener owns the desk too: a change the market is reporting while the front shuts
    // down still finds it alive.
    int listener = market->subscribe([desk](const market::Change& change) { desk->on_change(change); });
    desk->take_stock();
    auto server = TwsSim::start(port, desk);
    if (!server) {
        market->unsubscribe(listener);
        return std::unexpected(server.error());
    }
    desk->start_ticker(pnl_interval);
    return std::unique_ptr<TwsMarketFront>(
        new TwsMarketFront(std::move(market), std::move(desk), std::move(*server), listener));
}

TwsMarketFront::TwsMarketFront(std::shared_ptr<market::Market> market, std::shared_ptr<MarketDesk> desk,
                               std::unique_ptr<TwsSim> server, int listener)
    : market_(std::move(market)), desk_(std::move(desk)), server_(std::move(server)), listener_(listener) {}

std::uint16_t TwsMarketFront::port() const { return server_->port(); }

TwsSim& TwsMarketFront::server() { return *server_; }

TwsMarketFront::~TwsMarketFront() {
    market_->unsubscribe(listener_);
    desk_->stop_ticker();
    server_.reset();
}

}  // namespace pelbrook::sim
