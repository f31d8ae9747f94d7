#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "tws/src/error.hpp"
#include "tws/src/messages.hpp"
#include "tws/src/records.hpp"
#include "tws/src/stream.hpp"

namespace tws {

// The API versions this client speaks. A session at any other version is refused: every
// gateway that can still log in negotiates at least the upper bound.
inline constexpr int min_client_version = 100;
inline constexpr int max_client_version = 178;

// A server message this client could not decode. Its frame was dropped (frames stay aligned by
// their length prefix); the request it answered, when its id could be read, failed alone.
struct DecodeProblem {
    std::string message_name;   // "TickPrice", "message" for an id this client skips
    std::optional<int> msg_id;  // unset when even the id was unreadable
    std::string detail;         // which field was wrong
};

struct ClientOptions {
    // TCP connect, handshake and the first NextValidId together.
    std::chrono::milliseconds connect_timeout{10000};
    // How long a request may wait for its complete answer (end marker, terminal status).
    std::chrono::milliseconds answer_timeout{30000};
    // Outgoing messages per second; TWS allows 50 and drops clients that exceed it.
    int max_messages_per_second = 45;
    // How long a cancel stream keeps listening after its order ended Filled or Inactive, for
    // the refusal notice TWS sends after the status.
    std::chrono::milliseconds cancel_notice_grace{500};
    // Diagnostic lines (skipped messages, notices nobody asked for). Default: standard error
    // with the prefix "[tws] ", only when PELBROOK_DEBUG is set.
    std::function<void(const std::string&)> diagnostic;
    // A server message that could not be decoded was dropped and the session went on. Called
    // on the reader thread, once per message name; it must not block.
    std::function<void(const DecodeProblem&)> on_decode_problem;
};

// Everything the connection reports about orders, in arrival order, with the connectivity
// notices (1100, 1101, 1102, 1300) that pause or resume trading.
using OrderUpdate = std::variant<OpenOrder, OrderStatus, Execution, CommissionReport, ErrorNotice>;
// The answer to all_open_orders: records and order notices up to OpenOrderEnd.
using OpenOrdersItem = std::variant<OpenOrder, OrderStatus, ErrorNotice>;
// The answer to cancel_order: statuses and notices of that order id. The last status says how
// the order ended: Cancelled, or Filled / Inactive when the cancel came too late.
using CancelReply = std::variant<OrderStatus, ErrorNotice>;
// One market data line: ticks, the kind of data, the minimum tick, and warnings on the ticker
// (10167, 10089, 10090). A refusal (354, 10168, 200, ...) ends it as Failed with
// "no market data: <text>" after the notice itself.
using MarketDataItem =
    std::variant<TickPrice, TickSize, TickString, TickGeneric, TickReqParams, MarketDataType, ErrorNotice>;
// Account summary rows; the end marker marks the end of the first full set (rows keep coming).
using AccountSummaryItem = std::variant<AccountSummaryRow, AccountSummaryEnd>;
// Positions of every account of the login; the end marker closes the first snapshot.
using PositionsItem = std::variant<Position, PositionEnd>;

namespace detail {
class Connection;
}

// A TWS API session. Share it with std::shared_ptr; requests may come from any thread.
// Closing it (close(), or its last owner letting go) shuts the socket and ends every open
// stream at once.
class Client {
public:
    static Result<std::shared_ptr<Client>> connect(std::string_view address, int client_id,
                                                   ClientOptions options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int server_version() const;
    const std::string& connection_time() const;
    int client_id() const;
    bool is_connected() const;
    void close();

    // Takes an order id from the counter TWS seeded (take and increment in one step).
    int next_order_id();
    // Asks TWS to re-seed the order id counter (RequestIds); the answer raises the counter.
    Result<void> request_ids();

    // Asks TWS for its clock (RequestCurrentTime). TWS has no heartbeat: the answer, like any
    // other message, moves last_heard(), which is how a caller tells a live server from a
    // stopped one whose socket stays open.
    Result<void> request_current_time();
    // When the last message of any kind arrived (the time of connecting before the first).
    std::chrono::steady_clock::time_point last_heard() const;

    // One item (the account codes), then Ended.
    Result<Stream<ManagedAccounts>> managed_accounts();
    Result<Stream<AccountSummaryItem>> account_summary(std::string_view group, std::string_view tags);
    Result<Stream<PositionsItem>> positions();
    // Ends at OpenOrderEnd.
    Result<Stream<OpenOrdersItem>> all_open_orders();
    // Every order-related message of the connection from now on; no message is sent.
    Result<Stream<OrderUpdate>> order_updates();
    Result<Stream<PnL>> pnl(std::string_view account, std::string_view model_code);
    // One SymbolSamples, then Ended; an error notice fails it.
    Result<Stream<SymbolSamples>> matching_symbols(std::string_view pattern);
    // Every matching contract, then Ended; an error notice (200: no such contract) fails it.
    Result<Stream<ContractDetails>> contract_details(const Contract& contract);
    // Sends the order; answers come through order_updates().
    Result<void> place_order(int order_id, const Contract& contract, const Order& order);
    // Sends the cancel; the stream ends at a terminal status, fails at a refusal. After Filled
    // or Inactive it listens a little longer (cancel_notice_grace) for the refusal notice.
    Result<Stream<CancelReply>> cancel_order(int order_id);

    // Which data the connection's market data lines deliver (RequestMarketDataType); Delayed
    // gets delayed ticks where the account has no live subscription. Send it before the first
    // line.
    Result<void> request_market_data_type(DataType type);
    // Subscribes one contract (by symbol, or by con_id with an exchange). Dropping the stream or
    // cancel() sends CancelMktData.
    Result<Stream<MarketDataItem>> request_market_data(const Contract& contract);

private:
    explicit Client(std::shared_ptr<detail::Connection> connection);

    std::shared_ptr<detail::Connection> connection_;
    std::thread reader_;
};

}  // namespace tws
