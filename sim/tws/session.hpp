#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/tws/quote_lines.hpp"
#include "sim/tws/server.hpp"

namespace pelbrook::sim {

struct TwsSim::Script {
    int server_version = 178;
    HandshakeMode mode = HandshakeMode::Normal;
    std::string managed_accounts = "DU123";
    int next_valid_id = 1;
    std::vector<tws::Position> positions;
    std::vector<tws::AccountSummaryRow> summary;
    std::optional<tws::PnL> pnl;
    std::vector<tws::ContractDetails> details;
    std::vector<tws::ContractDescription> samples;
    // By client id and order id: order ids are only unique within a client.
    std::map<std::pair<int, int>, SimOrder> orders;
    std::map<std::string, double> market_prices;
    struct RequestError {
        int code = 0;
        std::string text;
        std::optional<int> remaining;  // unset: every request
    };
    std::map<int, RequestError> request_errors;
    std::vector<int> unanswered;
    std::optional<std::pair<int, std::string>> refuse_next;
    std::map<int, TwsSim::Answer> answers;
    std::map<std::string, QuotedInstrument> quotes;
    QuoteLines quote_lines;
    std::int64_t next_perm_id = 1'000'000'001;
    int next_exec = 1;
};

// One client connection: the handshake, then answers to each request. Runs on its own thread.
class TwsSession : public TwsPeer, public std::enable_shared_from_this<TwsSession> {
public:
    TwsSession(TwsSim& sim, int fd) : sim_(sim), fd_(fd) {}
    ~TwsSession() override;

    void run();
    // Sends framed bytes; a failed send just means the client is gone.
    void send(const std::string& bytes) override;
    void shut_down();
    bool ready() const { return ready_; }
    int client_id() const override { return client_id_; }
    // Fills a live order completely at the price: execution, status, open order, commission.
    static std::string fill_messages(SimOrder& order, double price, TwsSim::Script& script);
    const std::vector<int>& pnl_requests() const { return pnl_requests_; }

private:
    bool handshake();
    // Answers one request; called with the server's lock held.
    void answer(const TwsRequest& request, TwsSim::Script& script);
    void place_order(const TwsRequest& request, TwsSim::Script& script);
    void cancel_order(int order_id, TwsSim::Script& script);

    TwsSim& sim_;
    int fd_;
    std::mutex write_mutex_;
    bool ready_ = false;  // guarded by the server's lock
    bool reset_ = false;
    int client_id_ = -1;
    std::vector<int> pnl_requests_;  // guarded by the server's lock
};

// Sends an order's full picture: OpenOrder then OrderStatus.
std::string order_messages(const SimOrder& order);

}  // namespace pelbrook::sim
