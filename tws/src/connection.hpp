#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tws/src/client.hpp"
#include "tws/src/socket.hpp"

namespace tws::detail {

// The socket, the outgoing pacing and the routing tables of one session. Owned by the
// Client; streams reach it only through weak pointers, so they never keep it open.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(int fd, int client_id, ClientOptions options);
    ~Connection();

    // Sends one framed message, keeping under the pacing limit.
    Result<void> send(const std::string& frame);
    // Runs until the socket closes or the peer sends something malformed; then ends every
    // stream.
    void read_loop(FrameReader reader);
    void dispatch(Incoming message);
    // Ends the connection because the peer sent something that cannot be decoded: past a
    // bad message nothing later can be trusted (a shifted field would route wrong data).
    void close_malformed(const std::string& what);
    // Shuts the socket down (wakes the reader) and ends every stream.
    void close(const std::string& reason);
    bool closed() const { return closed_.load(); }
    void diagnostic(const std::string& line) const;

    template <typename T>
    std::shared_ptr<StreamCore<T>> new_core(bool with_deadline, const std::string& what) const {
        auto core = std::make_shared<StreamCore<T>>();
        if (with_deadline)
            core->set_deadline(std::chrono::steady_clock::now() + options_.answer_timeout, what);
        return core;
    }

    // Request-id routes.
    enum class Kind { AccountSummary, PnL, SymbolSamples, ContractDetails };
    int new_request_id() { return next_request_id_.fetch_add(1); }
    Result<void> register_request(int req_id, Kind kind, std::shared_ptr<StreamCoreBase> core);
    void unregister_request(int req_id);

    // Connection-wide requests answered in order: the ticket says which end marker is ours.
    Result<void> start_positions(std::shared_ptr<StreamCore<PositionsItem>> core, const std::string& frame,
                                 long& ticket);
    void stop_positions(long ticket);
    Result<void> start_open_orders(std::shared_ptr<StreamCore<OpenOrdersItem>> core, const std::string& frame,
                                   long& ticket);
    void stop_open_orders(long ticket);
    Result<void> start_managed_accounts(std::shared_ptr<StreamCore<ManagedAccounts>> core,
                                        const std::string& frame);

    Result<void> add_order_subscriber(std::shared_ptr<StreamCore<OrderUpdate>> core);
    void remove_order_subscriber(const StreamCore<OrderUpdate>* core);
    Result<void> add_cancel_waiter(int order_id, std::shared_ptr<StreamCore<CancelReply>> core);
    void remove_cancel_waiter(int order_id, const StreamCore<CancelReply>* core);

    std::atomic<int> next_order_id{0};
    int server_version = 0;
    std::string connection_time;
    const int client_id;
    // The text of a connection-level refusal (e.g. 326) seen before the peer hung up.
    std::string refusal_text() const;

private:
    struct Route {
        Kind kind;
        std::shared_ptr<StreamCoreBase> core;
    };
    struct Ticketed {
        long ticket;
        std::shared_ptr<StreamCoreBase> core;
    };

    Result<void> send_locked(const std::string& frame);
    void route_error(const ErrorNotice& notice);
    void route_order_message(const OrderUpdate& update, std::optional<OpenOrdersItem> for_open_orders);
    void route_request(int req_id, const Incoming& message);

    int fd_;
    ClientOptions options_;
    std::atomic<bool> closed_{false};
    std::atomic<int> next_request_id_{1'000'000'000};

    std::mutex send_mutex_;
    std::deque<std::chrono::steady_clock::time_point> recent_sends_;

    mutable std::mutex routes_mutex_;
    std::string close_reason_;
    std::string refusal_;
    std::map<int, Route> requests_;
    std::multimap<int, std::shared_ptr<StreamCore<CancelReply>>> cancel_waiters_;
    std::vector<std::shared_ptr<StreamCore<OrderUpdate>>> order_subscribers_;
    std::vector<Ticketed> positions_;
    long positions_requested_ = 0;
    long positions_ends_ = 0;
    std::vector<Ticketed> open_orders_;
    long open_orders_requested_ = 0;
    long open_orders_ends_ = 0;
    std::vector<std::shared_ptr<StreamCore<ManagedAccounts>>> managed_accounts_waiters_;
};

}  // namespace tws::detail
