#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tws/src/error.hpp"
#include "tws/src/records.hpp"

namespace pelbrook::sim {

// How the server treats a new connection.
enum class HandshakeMode {
    Normal,
    // Answers the handshake, then sends error 326 and closes: what TWS does when the client
    // id is in use (it also does so by itself when another live session has the same id).
    ClientIdInUse,
    // Answers the handshake, then hangs up without a word.
    CloseAfterHandshake,
    // Resets the connection (RST) right after the handshake.
    ResetAfterHandshake,
    // Reads the handshake, then closes before answering it.
    CloseBeforeHello,
};

// One message a client sent, as its fields (field 0 is the message id).
struct TwsRequest {
    int msg_id = 0;
    std::vector<std::string> fields;
};

// An order the server knows. Status moves PreSubmitted → Submitted → Filled / Cancelled.
struct SimOrder {
    tws::OpenOrder open;
    double filled = 0;
    double avg_fill_price = 0;
};

class TwsSession;
struct QuotedInstrument;

// One client connection as a responder sees it. Sending is safe from any thread; a failed send
// just means the client is gone.
class TwsPeer {
public:
    virtual ~TwsPeer() = default;
    virtual void send(const std::string& bytes) = 0;
    virtual int client_id() const = 0;
};

// Answers a server's clients from live state instead of the script. Every call runs on the
// connection's own thread without the server's lock, so an answer may push to other peers.
class TwsResponder {
public:
    virtual ~TwsResponder() = default;
    // The handshake is done: greet the client with ManagedAccounts and NextValidId.
    virtual void on_ready(const std::shared_ptr<TwsPeer>& peer) = 0;
    virtual void on_request(const TwsRequest& request, const std::shared_ptr<TwsPeer>& peer) = 0;
    // The connection has ended; the peer takes no more messages.
    virtual void on_closed(const std::shared_ptr<TwsPeer>& peer) = 0;
};

// A TWS-protocol server on 127.0.0.1, for tests and the demo: on the given port, or an
// ephemeral one for 0. Without a responder it answers from its script: every setter takes
// effect for the next request it answers. All members are thread-safe.
class TwsSim {
public:
    static tws::Result<std::unique_ptr<TwsSim>> start(std::uint16_t port = 0,
                                                      std::shared_ptr<TwsResponder> responder = nullptr);
    ~TwsSim();
    TwsSim(const TwsSim&) = delete;
    TwsSim& operator=(const TwsSim&) = delete;

    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // Session set-up.
    void set_server_version(int version);
    void set_handshake_mode(HandshakeMode mode);
    // The raw ManagedAccounts text, e.g. "DU123,U456," (sent at connect and on request).
    void set_managed_accounts(std::string accounts);
    void set_next_valid_id(int order_id);

    // Data the server answers with.
    void set_positions(std::vector<tws::Position> positions);
    // Rows sent for every account summary request (their req_id is replaced).
    void set_account_summary(std::vector<tws::AccountSummaryRow> rows);
    // Sent once right after a P&L request, when given.
    void set_pnl(std::optional<tws::PnL> pnl);
    // Answers contract details requests by symbol; no match gives error 200.
    void set_contract_details(std::vector<tws::ContractDetails> details);
    void set_symbol_samples(std::vector<tws::ContractDescription> descriptions);
    void add_order(SimOrder order);
    // Market orders of these symbols fill at once at the price.
    void set_market_price(const std::string& symbol, double price);
    // Serves market data for the instrument (quote_lines.hpp); listing it again moves its quote
    // and sends the ticks of what changed to its lines.
    void list_quote(const QuotedInstrument& instrument);

    // Answers requests with this message id with ErrMsg(request id or -1, code, text) instead;
    // with `times`, only that many, then answers them normally again.
    void set_request_error(int msg_id, int code, std::string text, std::optional<int> times = std::nullopt);
    // Leaves requests with this message id unanswered.
    void set_unanswered(int msg_id);
    // Answers requests with this message id with the bytes the function returns (frames built
    // with server_messages.hpp), e.g. statuses before open orders. It runs under the server's
    // lock and must not call back into the server.
    using Answer = std::function<std::string(const TwsRequest&)>;
    void set_answer(int msg_id, Answer answer);
    // Refuses the next PlaceOrder with ErrMsg(order id, code, text).
    void refuse_next_order(int code, std::string text);

    // A small book for the demo: a paper and a live account, positions, account summary, P&L,
    // symbols, contract details and quotes for AAPL and MSFT, market prices for instant fills.
    void seed_demo();

    // Pushes to every connected client now.
    void push_pnl(const tws::PnL& pnl);
    void push_position(const tws::Position& position);
    void send_notice(int id, int code, const std::string& text);
    void send_raw(const std::string& bytes);
    void fill_order(int order_id, double price);
    // Silent, the server takes no requests: they wait unanswered, as at a stopped process whose
    // connections stay open. Speaking again answers them in turn.
    void set_silent(bool silent);
    // Closes every connection.
    void drop_connections();
    // Closes every connection and refuses new ones for `period`.
    void refuse_connections(std::chrono::milliseconds period);
    // Back to the state after start(): no data, default answers, recorded requests cleared.
    void reset();

    std::vector<TwsRequest> requests() const;
    // Waits until a request with this id has arrived (or the limit passes).
    std::optional<TwsRequest> wait_for_request(int msg_id, std::chrono::milliseconds limit);
    int live_connections() const;
    std::vector<SimOrder> orders() const;

private:
    friend class TwsSession;
    struct Script;

    TwsSim(int listen_fd, std::uint16_t port, std::shared_ptr<TwsResponder> responder);
    void accept_loop();
    void broadcast(const std::string& bytes);
    void record(TwsRequest request);
    void forget(TwsSession* session);

    int listen_fd_;
    std::uint16_t port_;
    const std::shared_ptr<TwsResponder> responder_;
    std::thread acceptor_;

    mutable std::mutex mutex_;
    std::condition_variable request_arrived_;
    std::condition_variable speaking_;
    bool silent_ = false;
    std::unique_ptr<Script> script_;
    std::vector<TwsRequest> requests_;
    std::vector<std::shared_ptr<TwsSession>> sessions_;
    std::vector<std::thread> session_threads_;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point refuse_until_{};
};

}  // namespace pelbrook::sim
