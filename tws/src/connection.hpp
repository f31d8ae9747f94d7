#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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
    // Runs until the socket closes or the framing breaks; then ends every stream.
    void read_loop(FrameReader reader);
    void dispatch(Incoming message);
    // Drops a frame that cannot be decoded. Its length kept the stream aligned, so the session
    // goes on; only the request it answered fails, when its id can still be read.
    void drop_undecodable(std::string_view payload, const std::string& what);
    // Ends the connection because the framing broke: where the next frame starts is unknown.
    void close_malformed(const std::string& what);
    // Shuts the socket down (wakes the reader) and ends every stream.
    void close(const std::string& reason);
    bool closed() const { return closed_.load(); }
    // When the reader last took a frame off the socket (the connection's birth before the first).
    std::chrono::steady_clock::time_point last_heard() const;
    void diagnostic(const std::string& line) const;

    template <typename T>
    std::shared_ptr<StreamCore<T>> new_core(bool with_deadline, const std::string& what) const {
        auto core = std::make_shared<StreamCore<T>>();
        if (with_deadline)
            core->set_deadline(std::chrono::steady_clock::now() + options_.answer_timeout, what);
        return core;
    }

    // Request-id routes.
    enum class Kind { AccountSummary, PnL, SymbolSamples, ContractDetails, MarketData };
    int new_request_id() { return next_request_id_.fetch_add(1); }
    Result<void> register_request(int req_id, Kind kind, std::shared_ptr<StreamCoreBase> core);
    // False when the route was gone already (answered, failed or cancelled).
    bool unregister_request(int req_id);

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
    // A connection-wide request still owed its end marker, in sending order: TWS answers
    // them in turn, so an error with no id belongs to the oldest.
    enum class Wide { Positions, OpenOrders };
    struct Owed {
        Wide wide;
        long ticket;
    };

    Result<void> send_locked(const std::string& frame);
    void route_error(const ErrorNotice& notice);
    void route_order_message(const OrderUpdate& update, std::optional<OpenOrdersItem> for_open_orders);
    void route_request(int req_id, const Incoming& message);
    void route_market_data(StreamCore<MarketDataItem>& core, const Incoming& message);
    // Fails the oldest connection-wide request owed an end marker, with an error notice that
    // carries no id; false when none is owed.
    bool fail_oldest_wide(const ErrorNotice& notice);
    void settle_owed(Wide wide);
    void fail_route(int id, int msg_id, const std::string& why);

    int fd_;
    ClientOptions options_;
    std::atomic<bool> closed_{false};
    std::atomic<std::chrono::steady_clock::rep> last_heard_;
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
    std::deque<Owed> owed_;
    // Names of undecodable messages reported so far: each is reported once.
    std::set<std::string> reported_problems_;
};

}  // namespace tws::detail
