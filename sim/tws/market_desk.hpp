#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/market/market.hpp"
#include "sim/tws/order_feed.hpp"
#include "sim/tws/quote_lines.hpp"
#include "sim/tws/server.hpp"
#include "tws/src/records.hpp"

namespace pelbrook::sim {

// Answers TWS clients from the market and pushes the market's changes to them. Requests arrive
// on each connection's thread, changes on whatever thread made them, P&L from its own ticker;
// one lock keeps the clients, their subscriptions and the order feed in step, so every client
// sees an order's messages in the order the market changed it.
class MarketDesk : public TwsResponder {
public:
    explicit MarketDesk(std::shared_ptr<market::Market> market);
    ~MarketDesk() override;

    // Takes in the orders and positions the market holds now; call after subscribing to it.
    void take_stock();
    void on_change(const market::Change& change);
    // P&L goes out about once a second to every subscription whose figures moved.
    void start_ticker(std::chrono::milliseconds interval);
    void stop_ticker();

    void on_ready(const std::shared_ptr<TwsPeer>& peer) override;
    void on_request(const TwsRequest& request, const std::shared_ptr<TwsPeer>& peer) override;
    void on_closed(const std::shared_ptr<TwsPeer>& peer) override;

private:
    struct Client {
        std::shared_ptr<TwsPeer> link;
        bool positions = false;
        struct PnlSubscription {
            std::string account;
            tws::PnL last;
        };
        std::map<int, PnlSubscription> pnl;
    };

    // Requests (market_answers.cpp); each answers on the peer it came from.
    void answer_positions(TwsPeer& peer);
    void answer_account_summary(const std::vector<std::string>& fields, TwsPeer& peer);
    void answer_open_orders(TwsPeer& peer);
    void answer_pnl(const std::vector<std::string>& fields, TwsPeer& peer);
    void answer_matching_symbols(const std::vector<std::string>& fields, TwsPeer& peer);
    void answer_contract_data(const std::vector<std::string>& fields, TwsPeer& peer);
    void place_order(const std::vector<std::string>& fields, TwsPeer& peer);
    void cancel_order(int order_id, TwsPeer& peer);

    std::string managed_accounts() const;
    // The first id of a range of order ids the market reserved for one client.
    int hand_out_order_ids();
    Client* client_of(const TwsPeer& peer);
    void broadcast(const std::string& bytes);
    void push_position(const market::MarketPosition& position);
    std::optional<QuotedInstrument> quoted(int con_id, const std::string& symbol) const;
    void publish_pnl();

    const std::shared_ptr<market::Market> market_;
    std::mutex mutex_;
    std::vector<Client> clients_;
    OrderFeed feed_;
    QuoteLines quotes_;
    // The quantity and average price last reported per account and symbol.
    std::map<std::pair<std::string, std::string>, std::pair<double, double>> reported_positions_;

    std::thread ticker_;
    std::condition_variable ticker_wake_;
    bool ticker_stopping_ = false;
};

}  // namespace pelbrook::sim
