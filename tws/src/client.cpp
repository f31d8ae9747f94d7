/*
 * Opens a TWS API session and turns each request into a Stream backed by a core that the
 * Connection holds. connect parses the address, opens TCP, sends the handshake and reads the
 * server hello, then accepts exactly one server version. It then builds the Connection, sends
 * StartApi, waits for NextValidId and only then starts the reader thread, using the same
 * FrameReader. Streaming requests mostly follow one order: take an id, encode, create a core,
 * register it, send, and unregister if the send fails. Each returned Stream's cancel callback
 * holds only a weak_ptr, so cancelling after the Connection is gone does nothing.
 */
#include "tws/src/client.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include "tws/src/connection.hpp"
#include "tws/src/socket.hpp"
#include "tws/src/wire.hpp"

namespace tws {

namespace {

using Clock = std::chrono::steady_clock;
using detail::Connection;

// Closes the socket of a connect attempt that did not get as far as a Connection.
struct SocketGuard {
    int fd;
    ~SocketGuard() {
        if (fd >= 0) ::close(fd);
    }
    // Leaves -1 behind so the destructor no longer closes the descriptor.
    int release() { return std::exchange(fd, -1); }
};

// Frames that are not exactly two fields long are skipped. Every read waits against the same
// deadline, which bounds the whole loop.
Result<ServerHello> read_server_hello(FrameReader& reader, Clock::time_point deadline) {
    for (;;) {
        auto payload = reader.read_frame(deadline);
        if (!payload) {
            if (reader.peer_closed()) {
                return fail(
                    "TWS/Gateway closed the connection during the handshake (connection reset): check that "
                    "API connections are enabled and this host is trusted");
            }
            return fail("handshake failed: " + payload.error().message);
        }
        // The answer is the first frame of exactly two fields.
        if (split_fields(*payload).size() == 2) return decode_server_hello(*payload);
    }
}

// Messages that arrive before NextValidId are dispatched as usual, and NextValidId itself is
// dispatched before returning.
Result<void> await_next_valid_id(Connection& connection, FrameReader& reader, Clock::time_point deadline) {
    for (;;) {
        auto payload = reader.read_frame(deadline);
        if (!payload) {
            if (reader.peer_closed()) {
                // A close at this stage is reported as a client id clash, with whatever refusal
                // text the Connection recorded.
                std::string why = connection.refusal_text();
                return fail(
                    "TWS/Gateway closed the connection right after the handshake (connection reset before "
                    "the session was ready): client id " +
                    std::to_string(connection.client_id) + " is most likely already in use" +
                    (why.empty() ? "" : " (" + why + ")"));
            }
            if (reader.timed_out()) return fail("no NextValidId from TWS/Gateway after the handshake");
            return fail("handshake failed: " + payload.error().message);
        }
        auto message = decode_message(*payload);
        if (!message) {
            // Without its NextValidId the session never becomes ready; anything else is dropped.
            if (read_message_address(*payload).msg_id == incoming::next_valid_id) {
                return fail("TWS/Gateway sent a malformed message during the handshake: " +
                            message.error().message);
            }
            connection.drop_undecodable(*payload, message.error().message);
            continue;
        }
        // The type is read before dispatch because dispatch takes the message by move.
        bool ready = std::holds_alternative<NextValidId>(*message);
        connection.dispatch(std::move(*message));
        if (ready) return {};
    }
}

}  // namespace

Result<std::shared_ptr<Client>> Client::connect(std::string_view address, int client_id,
                                                ClientOptions options) {
    auto endpoint = parse_address(address);
    if (!endpoint) return std::unexpected(endpoint.error());
    // One deadline, set before the TCP connect, covers the hello and NextValidId. connect_tcp gets
    // the full timeout on its own, so the later stages get what is left.
    auto deadline = Clock::now() + options.connect_timeout;
    auto fd = connect_tcp(*endpoint, options.connect_timeout);
    if (!fd) return std::unexpected(fd.error());
    // Closes the socket on every early return until it is released to the Connection.
    SocketGuard guard{*fd};

    if (auto sent = send_all(*fd, encode_handshake(min_client_version, max_client_version)); !sent) {
        return std::unexpected(sent.error());
    }
    FrameReader reader(*fd);
    auto hello = read_server_hello(reader, deadline);
    if (!hello) return std::unexpected(hello.error());
    // Taken together, the two checks accept only server_version == max_client_version.
    // min_client_version is used only in the handshake offer.
    if (hello->server_version < max_client_version) {
        return fail("TWS/Gateway speaks API version " + std::to_string(hello->server_version) + "; version " +
                    std::to_string(max_client_version) +
                    " or newer is needed — please update TWS/IB Gateway");
    }
    if (hello->server_version > max_client_version) {
        return fail("TWS/Gateway answered API version " + std::to_string(hello->server_version) +
                    ", above the offered range " + std::to_string(min_client_version) + ".." +
                    std::to_string(max_client_version));
    }

    // From here the Connection owns the socket.
    auto connection = std::make_shared<Connection>(guard.release(), client_id, std::move(options));
    connection->server_version = hello->server_version;
    connection->connection_time = hello->connection_time;
    auto start = encode_start_api(client_id);
    if (!start) return std::unexpected(start.error());
    if (auto sent = connection->send(*start); !sent) return std::unexpected(sent.error());
    if (auto ready = await_next_valid_id(*connection, reader, deadline); !ready) {
        connection->close("connect failed");
        return std::unexpected(ready.error());
    }

    // Built with new because the constructor is private and make_shared cannot reach it.
    std::shared_ptr<Client> client(new Client(connection));
    // The reader is moved into the thread, so bytes it has already buffered after NextValidId are
    // not lost. The thread's copy of the shared_ptr keeps the Connection alive while it reads.
    client->reader_ = std::thread(
        [connection, reader = std::move(reader)]() mutable { connection->read_loop(std::move(reader)); });
    return client;
}

Client::Client(std::shared_ptr<detail::Connection> connection) : connection_(std::move(connection)) {}

// Closes first so the read loop can end, then joins. A thread cannot join itself, so when the last
// owner lets go on the reader thread, the thread is detached instead.
Client::~Client() {
    close();
    if (reader_.joinable()) {
        if (reader_.get_id() == std::this_thread::get_id()) {
            reader_.detach();
        } else {
            reader_.join();
        }
    }
}

void Client::close() { connection_->close("connection to TWS/Gateway closed"); }

int Client::server_version() const { return connection_->server_version; }
const std::string& Client::connection_time() const { return connection_->connection_time; }
int Client::client_id() const { return connection_->client_id; }
bool Client::is_connected() const { return !connection_->closed(); }

// fetch_add returns the value before the increment, so callers on different threads get distinct
// ids.
int Client::next_order_id() { return connection_->next_order_id.fetch_add(1); }

Result<void> Client::request_current_time() {
    auto frame = encode_req_current_time();
    if (!frame) return std::unexpected(frame.error());
    return connection_->send(*frame);
}

std::chrono::steady_clock::time_point Client::last_heard() const { return connection_->last_heard(); }

Result<void> Client::request_ids() {
    auto frame = encode_req_ids();
    if (!frame) return std::unexpected(frame.error());
    return connection_->send(*frame);
}

Result<Stream<ManagedAccounts>> Client::managed_accounts() {
    auto frame = encode_req_managed_accounts();
    if (!frame) return std::unexpected(frame.error());
    auto core = connection_->new_core<ManagedAccounts>(true, "the managed accounts request");
    if (auto sent = connection_->start_managed_accounts(core, *frame); !sent)
        return std::unexpected(sent.error());
    return Stream<ManagedAccounts>(core, nullptr);
}

Result<Stream<AccountSummaryItem>> Client::account_summary(std::string_view group, std::string_view tags) {
    int req_id = connection_->new_request_id();
    auto frame = encode_req_account_summary(req_id, group, tags);
    if (!frame) return std::unexpected(frame.error());
    auto core = connection_->new_core<AccountSummaryItem>(true, "the account summary request");
    // Registered before sending, so an answer that arrives right after the send finds its core. If
    // the send fails, the registration is removed again.
    if (auto ok = connection_->register_request(req_id, Connection::Kind::AccountSummary, core); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto sent = connection_->send(*frame); !sent) {
        connection_->unregister_request(req_id);
        return std::unexpected(sent.error());
    }
    std::weak_ptr<Connection> weak = connection_;
    // Unregisters, then sends the cancel message and ignores any failure to send it.
    return Stream<AccountSummaryItem>(core, [weak, req_id] {
        if (auto c = weak.lock()) {
            c->unregister_request(req_id);
            if (auto cancel = encode_cancel_account_summary(req_id)) (void)c->send(*cancel);
        }
    });
}

Result<Stream<PositionsItem>> Client::positions() {
    auto frame = encode_req_positions();
    if (!frame) return std::unexpected(frame.error());
    auto core = connection_->new_core<PositionsItem>(true, "the positions request");
    // start_positions fills in `ticket`, which names this subscription when it is stopped.
    long ticket = 0;
    if (auto sent = connection_->start_positions(core, *frame, ticket); !sent)
        return std::unexpected(sent.error());
    std::weak_ptr<Connection> weak = connection_;
    // Positions and open orders are stopped by ticket through the Connection rather than by a
    // request id.
    return Stream<PositionsItem>(core, [weak, ticket] {
        if (auto c = weak.lock()) c->stop_positions(ticket);
    });
}

Result<Stream<OpenOrdersItem>> Client::all_open_orders() {
    auto frame = encode_req_all_open_orders();
    if (!frame) return std::unexpected(frame.error());
    auto core = connection_->new_core<OpenOrdersItem>(true, "the open orders request");
    long ticket = 0;
    if (auto sent = connection_->start_open_orders(core, *frame, ticket); !sent) {
        return std::unexpected(sent.error());
    }
    std::weak_ptr<Connection> weak = connection_;
    return Stream<OpenOrdersItem>(core, [weak, ticket] {
        if (auto c = weak.lock()) c->stop_open_orders(ticket);
    });
}

Result<Stream<OrderUpdate>> Client::order_updates() {
    // No request id and nothing sent; the core only listens to the connection's order messages.
    auto core = connection_->new_core<OrderUpdate>(false, {});
    if (auto ok = connection_->add_order_subscriber(core); !ok) return std::unexpected(ok.error());
    std::weak_ptr<Connection> weak = connection_;
    // The raw pointer identifies this subscriber when it is removed; the Stream holds the owning
    // core.
    auto* raw = core.get();
    return Stream<OrderUpdate>(core, [weak, raw] {
        if (auto c = weak.lock()) c->remove_order_subscriber(raw);
    });
}

Result<Stream<PnL>> Client::pnl(std::string_view account, std::string_view model_code) {
    int req_id = connection_->new_request_id();
    auto frame = encode_req_pnl(req_id, account, model_code);
    if (!frame) return std::unexpected(frame.error());
    auto core = connection_->new_core<PnL>(false, {});
    if (auto ok = connection_->register_request(req_id, Connection::Kind::PnL, core); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto sent = connection_->send(*frame); !sent) {
        connection_->unregister_request(req_id);
        return std::unexpected(sent.error());
    }
    std::weak_ptr<Connection> weak = connection_;
    return Stream<PnL>(core, [weak, req_id] {
        if (auto c = weak.lock()) {
            c->unregister_request(req_id);
            if (auto cancel = encode_cancel_pnl(req_id)) (void)c->send(*cancel);
        }
    });
}

Result<Stream<SymbolSamples>> Client::matching_symbols(std::string_view pattern) {
    int req_id = connection_->new_request_id();
    auto frame = encode_req_matching_symbols(req_id, pattern);
    if (!frame) return std::unexpected(frame.error());
    auto core = connection_->new_core<SymbolSamples>(true, "the symbol search");
    if (auto ok = connection_->register_request(req_id, Connection::Kind::SymbolSamples, core); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto sent = connection_->send(*frame); !sent) {
        connection_->unregister_request(req_id);
        return std::unexpected(sent.error());
    }
    std::weak_ptr<Connection> weak = connection_;
    return Stream<SymbolSamples>(core, [weak, req_id] {
        // Only unregisters; no cancel message goes to TWS for a symbol search.
        if (auto c = weak.lock()) c->unregister_request(req_id);
    });
}

Result<Stream<ContractDetails>> Client::contract_details(const Contract& contract) {
    int req_id = connection_->new_request_id();
    auto frame = encode_req_contract_data(req_id, contract);
    if (!frame) return std::unexpected(frame.error());
    auto core = connection_->new_core<ContractDetails>(true, "the contract details request");
    if (auto ok = connection_->register_request(req_id, Connection::Kind::ContractDetails, core); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto sent = connection_->send(*frame); !sent) {
        connection_->unregister_request(req_id);
        return std::unexpected(sent.error());
    }
    std::weak_ptr<Connection> weak = connection_;
    return Stream<ContractDetails>(core, [weak, req_id] {
        // Like the symbol search, cancelling only unregisters the request.
        if (auto c = weak.lock()) c->unregister_request(req_id);
    });
}

Result<void> Client::place_order(int order_id, const Contract& contract, const Order& order) {
    auto frame = encode_place_order(order_id, contract, order);
    if (!frame) return std::unexpected(frame.error());
    // Fire and forget; a send failure is the only error reported here.
    return connection_->send(*frame);
}

Result<Stream<CancelReply>> Client::cancel_order(int order_id) {
    auto frame = encode_cancel_order(order_id);
    if (!frame) return std::unexpected(frame.error());
    auto core = connection_->new_core<CancelReply>(true, "the cancel of order " + std::to_string(order_id));
    // The waiter is keyed by order id and added before the send. The raw pointer picks out this
    // waiter when it is removed.
    if (auto ok = connection_->add_cancel_waiter(order_id, core); !ok) return std::unexpected(ok.error());
    auto* raw = core.get();
    if (auto sent = connection_->send(*frame); !sent) {
        connection_->remove_cancel_waiter(order_id, raw);
        return std::unexpected(sent.error());
    }
    std::weak_ptr<Connection> weak = connection_;
    return Stream<CancelReply>(core, [weak, order_id, raw] {
        if (auto c = weak.lock()) c->remove_cancel_waiter(order_id, raw);
    });
}

Result<void> Client::request_market_data_type(DataType type) {
    auto frame = encode_req_market_data_type(static_cast<int>(type));
    if (!frame) return std::unexpected(frame.error());
    return connection_->send(*frame);
}

Result<Stream<MarketDataItem>> Client::request_market_data(const Contract& contract) {
    // Ticker ids come from the same counter as request ids.
    int ticker_id = connection_->new_request_id();
    auto frame = encode_req_mkt_data(ticker_id, contract);
    if (!frame) return std::unexpected(frame.error());
    auto core = connection_->new_core<MarketDataItem>(false, {});
    if (auto ok = connection_->register_request(ticker_id, Connection::Kind::MarketData, core); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto sent = connection_->send(*frame); !sent) {
        connection_->unregister_request(ticker_id);
        return std::unexpected(sent.error());
    }
    std::weak_ptr<Connection> weak = connection_;
    return Stream<MarketDataItem>(core, [weak, ticker_id] {
        auto c = weak.lock();
        // A line TWS refused is gone there already; cancelling it would only draw error 300.
        if (!c || !c->unregister_request(ticker_id)) return;
        if (auto cancel = encode_cancel_mkt_data(ticker_id)) (void)c->send(*cancel);
    });
}

}  // namespace tws
