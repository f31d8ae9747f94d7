// The simulated DXtrade server: one io_context on one thread serves HTTP(S) and the
// WebSocket push endpoint with coroutines.
#include "sim/dxtrade/server.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <variant>

#include <fmt/format.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "core/src/net/byte_stream.hpp"

namespace pelbrook::sim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

namespace {

// Only an upgrade request whose path equals this exactly becomes a push connection; an upgrade
// aimed at any other path is answered like a plain HTTP request.
constexpr std::string_view push_path = "/client/connector";

// Compares character by character after std::tolower, and strings of different lengths are never
// equal, so "content-type" matches "Content-Type" but not "Content-Types".
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// What a push connection is told to do next.
struct Outgoing {
    // Text and Binary become data messages of that type, Ping becomes a WebSocket ping, and Close
    // sends a normal close, after which the writer sends nothing more.
    enum class Kind { Text, Binary, Ping, Close } kind;
    std::string data;
};

// One open push connection, touched only on the server thread.
struct PushConnection {
    // The timer is set never to expire, so a wait on it ends only when enqueue or the reader
    // cancels it.
    explicit PushConnection(asio::any_io_executor executor) : wake(executor) {
        wake.expires_at(asio::steady_timer::time_point::max());
    }
    // Frames waiting for the writer coroutine, sent front first in the order they were queued.
    std::deque<Outgoing> queue;
    asio::steady_timer wake;
    // Set by the reader once its read fails; the writer stops sending on it and waits for it
    // before the stream is destroyed.
    bool client_gone = false;

    // The writer checks the queue before each wait, so a frame queued while it is busy writing is
    // still sent even though this cancel then has no wait to end.
    void enqueue(Outgoing out) {
        queue.push_back(std::move(out));
        wake.cancel();
    }
};

}  // namespace

// Fields from mutex to answer_delay are shared between the caller's threads and the server thread
// and are read or written only under mutex; connections and next_connection are reached only
// through work posted to ioc.
struct DxTradeSim::Impl {
    DxTradeSimOptions options;

    mutable std::mutex mutex;
    // Notified after each push open or close count changes, for wait_for_push_opened and
    // wait_for_push_closed.
    mutable std::condition_variable changed;
    std::vector<RecordedRequest> recorded;
    // Keyed by (method, path) with the query excluded, as are handlers.
    std::map<std::pair<std::string, std::string>, Reply> replies;
    std::map<std::pair<std::string, std::string>, Handler> handlers;
    PushOpenHandler open_handler;
    PushCloseHandler close_handler;
    std::vector<std::string> snapshot;
    // Holds an empty string, not nullopt, when a switch request carried no accountId.
    std::optional<std::string> switched;
    // The page cookie set by login_page is never added here, so session_of rejects it.
    std::set<std::string> sessions;  // cookie values issued by logins
    std::size_t opened = 0;
    std::size_t closed = 0;
    bool api_held = false;
    // Until then every connection is refused, and kept ones are dropped at their next request.
    std::chrono::steady_clock::time_point refuse_until{};
    std::chrono::milliseconds answer_delay{0};

    // Server-thread only.
    std::map<ConnectionId, std::shared_ptr<PushConnection>> connections;
    // Starts at 1, so ids count up from 1 in the order connections open.
    ConnectionId next_connection = 1;

    asio::io_context ioc;
    // Engaged only when the options carry a TLS identity; serve then runs a handshake before any
    // HTTP.
    std::optional<asio::ssl::context> tls;
    tcp::acceptor acceptor{ioc};
    // The bound port, read back after listen so an ephemeral port 0 becomes the real number.
    std::uint16_t port = 0;
    std::thread thread;

    // Splits the target at the first '?': "/api/x?a=1?b" gives path "/api/x" and query "a=1?b";
    // without a '?', query stays empty.
    static RecordedRequest recorded_form(const http::request<http::string_body>& req) {
        RecordedRequest r;
        r.method = std::string(req.method_string());
        std::string_view target = req.target();
        auto question = target.find('?');
        r.path = std::string(target.substr(0, question));
        if (question != std::string_view::npos) r.query = std::string(target.substr(question + 1));
        for (const auto& field : req) r.headers.emplace_back(field.name_string(), field.value());
        r.body = req.body();
        return r;
    }

    // With recording off, nothing is stored, so a long-running server's request list never grows.
    void record(const RecordedRequest& r) {
        if (!options.record_requests) return;
        std::lock_guard lock(mutex);
        recorded.push_back(r);
    }

    // Order of precedence: scripted reply, handler, built-in routes, the known API paths answered
    // with "{}", and 404 for the rest. The handler is copied under the lock but called after
    // releasing it, so it may call set_reply or session_of without deadlocking on the
    // non-recursive mutex.
    Reply answer(const http::request<http::string_body>& req, const RecordedRequest& r) {
        std::string method(req.method_string());
        std::string_view target = req.target();
        const std::string& path = r.path;
        Handler handler;
        {
            std::lock_guard lock(mutex);
            if (auto found = replies.find({method, path}); found != replies.end()) return found->second;
            if (auto found = handlers.find({method, path}); found != handlers.end()) handler = found->second;
        }
        if (handler) return handler(r);
        if (method == "GET" && path == "/") return login_page();
        if (method == "POST" && path == "/api/auth/login") return login(req.body());
        if (method == "POST" && path == "/api/accounts/switch") return account_switch(target);
        if (method == "GET" && path == "/api/suggest") return json_reply(R"({"suggests":[]})");
        // These paths answer 200 with an empty JSON object unless a reply or handler is set for
        // them.
        static const std::set<std::pair<std::string, std::string>> known = {
            {"POST", "/api/prospectiveMetrics/orders/single"},
            {"POST", "/api/orders/single"},
            {"DELETE", "/api/orders/cancel"},
            {"POST", "/api/positions/close"},
            {"GET", "/api/instruments/info"},
            {"PUT", "/api/instruments/subscribeInstrumentSymbols"},
            {"PUT", "/api/marketdata"},
            {"POST", "/api/orders/historyToOrders"},
        };
        if (known.contains({method, path})) return json_reply("{}");
        return Reply{404, {{"Content-Type", "text/plain"}}, "Not Found"};
    }

    static Reply json_reply(std::string body) {
        return Reply{200, {{"Content-Type", "application/json"}}, std::move(body)};
    }

    // Embeds options.csrf_token in a csrf meta tag and sets two cookies.
    Reply login_page() const {
        return Reply{200,
                     {{"Content-Type", "text/html; charset=UTF-8"},
                      {"Set-Cookie", "JSESSIONID=sim-page-session; Path=/; HttpOnly"},
                      {"Set-Cookie", "DXTFID=sim-browser; Path=/; Secure"}},
                     fmt::format("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                 "<meta name=\"csrf\" content=\"{}\"><title>Sim Trader</title></head>"
                                 "<body>Sign in</body></html>",
                                 options.csrf_token)};
    }

    // Parsing with exceptions off turns bad JSON into a discarded value, which is not an object,
    // so it fails like wrong credentials; a missing field reads as null and never equals the
    // configured string. A failed login still answers 200, with successful false.
    Reply login(const std::string& body) {
        auto value = nlohmann::json::parse(body, nullptr, false);
        bool ok = value.is_object() && value.value("username", nlohmann::json()) == options.username &&
                  value.value("password", nlohmann::json()) == options.password;
        if (!ok) {
            return json_reply(R"({"loginInfoTO":{"successful":false,"errorMessage":"Invalid credentials"}})");
        }
        // With one shared session, repeated logins leave one entry in the set.
        std::string session = options.session_per_login ? fresh_session() : "sim-auth-session";
        {
            std::lock_guard lock(mutex);
            sessions.insert(session);
        }
        Reply reply = json_reply(R"({"loginInfoTO":{"successful":true}})");
        reply.headers.emplace_back("Set-Cookie", fmt::format("JSESSIONID={}; Path=/; HttpOnly", session));
        return reply;
    }

    // Two 64-bit random values, each as 16 zero-padded hex digits, after "sim-": 36 characters in
    // all.
    static std::string fresh_session() {
        std::random_device random;
        std::uniform_int_distribution<std::uint64_t> bits;
        return fmt::format("sim-{:016x}{:016x}", bits(random), bits(random));
    }

    // Searches the whole target for "accountId=" and keeps the value up to the next '&':
    // "/api/accounts/switch?accountId=42&x=1" records "42". Without the key the recorded account
    // becomes empty.
    Reply account_switch(std::string_view target) {
        constexpr std::string_view key = "accountId=";
        auto at = target.find(key);
        std::string account;
        if (at != std::string_view::npos) {
            account = std::string(target.substr(at + key.size()));
            account = account.substr(0, account.find('&'));
        }
        {
            std::lock_guard lock(mutex);
            switched = account;
        }
        return json_reply("{}");
    }

    // The waiters are notified after the lock is released, so they can take it at once.
    void count_push(bool open) {
        {
            std::lock_guard lock(mutex);
            ++(open ? opened : closed);
        }
        changed.notify_all();
    }

    // Posted because connections belongs to the server thread; each open connection gets its own
    // copy, and one that opens after the post runs gets nothing.
    void broadcast(Outgoing out) {
        asio::post(ioc, [this, out = std::move(out)] {
            for (const auto& [id, connection] : connections) connection->enqueue(out);
        });
    }

    // An unknown or already closed id drops the frame. Posts on the single-threaded io_context run
    // in order, so frames keep the order of the calls.
    void send_to(ConnectionId id, Outgoing out) {
        asio::post(ioc, [this, id, out = std::move(out)] {
            if (auto found = connections.find(id); found != connections.end()) found->second->enqueue(out);
        });
    }

    // The snapshot, then what the open handler adds (or a close when it refuses).
    void open_push(ConnectionId id, PushConnection& connection, const RecordedRequest& upgrade) {
        // Frames are queued directly without a wake, since the writer has not started waiting yet;
        // the handler is copied under the lock and called outside it.
        PushOpenHandler handler;
        {
            std::lock_guard lock(mutex);
            for (const auto& frame : snapshot) connection.queue.push_back({Outgoing::Kind::Text, frame});
            handler = open_handler;
        }
        if (!handler) return;
        auto frames = handler(id, upgrade);
        if (!frames) {
            // The Close goes after the snapshot frames, so a refused connection still receives the
            // snapshot first.
            connection.queue.push_back({Outgoing::Kind::Close, {}});
            return;
        }
        for (auto& frame : *frames) connection.queue.push_back({Outgoing::Kind::Text, std::move(frame)});
    }

    // Erasing first makes later push_to calls for this id drop their frames; the close handler
    // runs outside the lock, and the closed count rises last.
    void closed_push(ConnectionId id) {
        connections.erase(id);
        PushCloseHandler handler;
        {
            std::lock_guard lock(mutex);
            handler = close_handler;
        }
        if (handler) handler(id);
        count_push(false);
    }

    // Accepts the upgrade with the request already read, registers and counts the connection,
    // queues its first frames, then acts as the writer while a detached reader watches for the
    // end. If the accept throws, nothing has been registered or counted.
    awaitable<void> serve_push(net::ByteStream stream, http::request<http::string_body> req,
                               RecordedRequest upgrade) {
        websocket::stream<net::ByteStream> ws(std::move(stream));
        co_await ws.async_accept(req, use_awaitable);
        auto connection = std::make_shared<PushConnection>(ws.get_executor());
        ConnectionId id = next_connection++;
        connections.emplace(id, connection);
        count_push(true);
        open_push(id, *connection, upgrade);
        // The reader only notices the client's close or a broken connection.
        asio::co_spawn(
            ws.get_executor(),
            [&ws, connection]() -> awaitable<void> {
                beast::flat_buffer buffer;
                for (;;) {
                    // Incoming messages are read only to notice the end and are discarded.
                    auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(use_awaitable));
                    if (ec) break;
                    buffer.consume(n);
                }
                connection->client_gone = true;
                connection->wake.cancel();
            },
            asio::detached);
        // Becomes false once a Close has been sent, ending the writer loop.
        bool reading = true;
        while (reading) {
            while (connection->queue.empty() && !connection->client_gone) {
                co_await connection->wake.async_wait(asio::as_tuple(use_awaitable));
                // Puts the timer back to never expiring after a wake, so the next wait blocks
                // again.
                connection->wake.expires_at(asio::steady_timer::time_point::max());
            }
            // Once the client is gone, frames still queued are dropped.
            if (connection->client_gone) break;
            Outgoing out = std::move(connection->queue.front());
            connection->queue.pop_front();
            boost::system::error_code ec;
            switch (out.kind) {
                case Outgoing::Kind::Text:
                case Outgoing::Kind::Binary:
                    // text() chooses the message type of the next write.
                    ws.text(out.kind == Outgoing::Kind::Text);
                    std::tie(ec, std::ignore) =
                        co_await ws.async_write(asio::buffer(out.data), asio::as_tuple(use_awaitable));
                    break;
                case Outgoing::Kind::Ping:
                    std::tie(ec) = co_await ws.async_ping({}, asio::as_tuple(use_awaitable));
                    break;
                case Outgoing::Kind::Close:
                    std::tie(ec) =
                        co_await ws.async_close(websocket::close_code::normal, asio::as_tuple(use_awaitable));
                    reading = false;
                    break;
            }
            // A failed send ends the connection the same way a close does.
            if (ec) break;
        }
        // Let the reader finish before `ws` goes away.
        if (!connection->client_gone) {
            // Closing the transport beneath the WebSocket ends the reader's pending read with an
            // error, which sets client_gone and cancels the timer.
            ws.next_layer().close();
            while (!connection->client_gone) {
                co_await connection->wake.async_wait(asio::as_tuple(use_awaitable));
                connection->wake.expires_at(asio::steady_timer::time_point::max());
            }
        }
        closed_push(id);
    }

    // Waits while API requests are held, then for the answer delay.
    awaitable<void> hold_while_asked() {
        // Re-reads both settings on every pass, so releasing or changing the delay affects waiting
        // requests: held for about 12 ms with a 200 ms delay gives three 5 ms polls, then one 200
        // ms wait.
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (;;) {
            bool held = false;
            std::chrono::milliseconds delay{0};
            {
                std::lock_guard lock(mutex);
                held = api_held;
                delay = answer_delay;
            }
            if (!held) {
                if (delay.count() > 0) {
                    timer.expires_after(delay);
                    co_await timer.async_wait(asio::as_tuple(use_awaitable));
                }
                co_return;
            }
            timer.expires_after(std::chrono::milliseconds(5));
            co_await timer.async_wait(asio::as_tuple(use_awaitable));
        }
    }

    // Serves requests on one connection until it closes. The buffer lives across requests because
    // it may already hold bytes of the next one; the parser is new each time, with bodies above 16
    // MiB failing the read and ending the connection.
    awaitable<void> serve_http(net::ByteStream stream) {
        beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.body_limit(16 * 1024 * 1024);
            auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(use_awaitable));
            // While refusing, a request is read but neither recorded nor answered, and the
            // connection is dropped.
            if (ec || refusing()) co_return;
            // Taken before any hold or delay, so tests can measure how long answers waited.
            const auto received = std::chrono::steady_clock::now();
            auto req = parser.release();
            RecordedRequest recorded_request = recorded_form(req);
            recorded_request.received = received;
            record(recorded_request);
            if (websocket::is_upgrade(req) && recorded_request.path == push_path) {
                // The stream now belongs to the push connection, so this coroutine must end when
                // it returns.
                co_await serve_push(std::move(stream), std::move(req), std::move(recorded_request));
                co_return;
            }
            // Every "/api/" path, login included, is held and delayed; "/" and the push path are
            // not.
            if (recorded_request.path.starts_with("/api/")) co_await hold_while_asked();
            Reply reply = answer(req, recorded_request);
            http::response<http::string_body> res;
            // Version and keep-alive mirror the request, and prepare_payload sets Content-Length
            // from the body.
            res.version(req.version());
            res.result(reply.status);
            for (const auto& [name, value] : reply.headers) res.insert(name, value);
            res.body() = std::move(reply.body);
            res.keep_alive(req.keep_alive());
            res.prepare_payload();
            auto [wec, written] = co_await http::async_write(stream, res, asio::as_tuple(use_awaitable));
            if (wec || !res.keep_alive()) co_return;
        }
    }

    // A failed TLS handshake ends the connection quietly; exceptions from the awaited calls end
    // only this connection.
    awaitable<void> serve(tcp::socket socket) {
        try {
            if (!tls) {
                co_await serve_http(net::ByteStream(std::move(socket)));
                co_return;
            }
            net::ByteStream stream(std::move(socket), *tls);
            auto [ec] = co_await stream.tls()->async_handshake(asio::ssl::stream_base::server,
                                                               asio::as_tuple(use_awaitable));
            if (ec) co_return;
            co_await serve_http(std::move(stream));
        } catch (const std::exception&) {
            // A broken peer ends only its own connection.
        }
    }

    // refuse_until starts at the clock's epoch, so nothing is refused until refuse_connections
    // sets a later time.
    bool refusing() const {
        std::lock_guard lock(mutex);
        return std::chrono::steady_clock::now() < refuse_until;
    }

    awaitable<void> accept_loop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(use_awaitable));
            // A cancelled accept or a closed acceptor ends the loop; any other accept error just
            // tries again.
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
            if (ec) continue;
            // A socket accepted during refusal is closed at once, before any byte is read.
            if (refusing()) {
                boost::system::error_code ignored;
                socket.close(ignored);
                continue;
            }
            asio::co_spawn(ioc, serve(std::move(socket)), asio::detached);
        }
    }
};

// Returns the first header whose name matches regardless of case; later duplicates are ignored.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (equal_ignoring_case(n, name)) return v;
    }
    return std::nullopt;
}

// Names as sent, in order, with duplicates kept.
std::vector<std::string> RecordedRequest::header_names() const {
    std::vector<std::string> names;
    for (const auto& header : headers) names.push_back(header.first);
    return names;
}

// TLS is configured before the options are moved, since it reads options.tls; a bad certificate or
// key, or a port in use, throws and becomes an io error. The accept loop is queued before the
// thread starts running ioc.
Result<std::unique_ptr<DxTradeSim>> DxTradeSim::start(DxTradeSimOptions options) {
    auto impl = std::make_unique<Impl>();
    try {
        if (options.tls) {
            impl->tls.emplace(asio::ssl::context::tls_server);
            impl->tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                                   asio::ssl::context::no_sslv3);
            impl->tls->use_certificate_chain(asio::buffer(options.tls->certificate_chain_pem));
            impl->tls->use_private_key(asio::buffer(options.tls->private_key_pem), asio::ssl::context::pem);
        }
        impl->options = std::move(options);
        tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), impl->options.port);
        impl->acceptor.open(endpoint.protocol());
        impl->acceptor.set_option(tcp::acceptor::reuse_address(true));
        impl->acceptor.bind(endpoint);
        impl->acceptor.listen();
        impl->port = impl->acceptor.local_endpoint().port();
    } catch (const std::exception& e) {
        return fail(Error::io(fmt::format("Failed to start the DXtrade simulator: {}", e.what())));
    }
    asio::co_spawn(impl->ioc, impl->accept_loop(), asio::detached);
    Impl* raw = impl.get();
    // The raw pointer stays valid because the destructor joins this thread before Impl is freed.
    impl->thread = std::thread([raw] { raw->ioc.run(); });
    return std::unique_ptr<DxTradeSim>(new DxTradeSim(std::move(impl)));
}

DxTradeSim::DxTradeSim(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// After stop the run loop returns and the thread is joined; a second call finds the thread not
// joinable and only stops the context again.
void DxTradeSim::stop() {
    impl_->ioc.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

DxTradeSim::~DxTradeSim() {
    stop();
    // The connections' timers must go before the io_context; the coroutines still holding
    // them are destroyed with it.
    impl_->connections.clear();
}

std::uint16_t DxTradeSim::port() const { return impl_->port; }

// The TLS form names localhost and the plain form the numeric address; both reach 127.0.0.1.
std::string DxTradeSim::base_url() const {
    return impl_->tls ? fmt::format("https://localhost:{}", impl_->port)
                      : fmt::format("http://127.0.0.1:{}", impl_->port);
}

// A later call for the same method and path replaces the earlier reply.
void DxTradeSim::set_reply(std::string method, std::string path, Reply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->replies.insert_or_assign({std::move(method), std::move(path)}, std::move(reply));
}

void DxTradeSim::set_handler(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers.insert_or_assign({std::move(method), std::move(path)}, std::move(handler));
}

// Splits the first Cookie header at ';', trims leading spaces, and returns the first JSESSIONID
// value a login issued: with "JSESSIONID=sim-page-session; JSESSIONID=sim-1a" it skips the page
// cookie and returns "sim-1a".
std::optional<std::string> DxTradeSim::session_of(const RecordedRequest& request) const {
    constexpr std::string_view key = "JSESSIONID=";
    std::string cookies = request.header("Cookie").value_or("");
    std::string_view rest = cookies;
    while (!rest.empty()) {
        auto end = rest.find(';');
        std::string_view item = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (item.starts_with(' ')) item.remove_prefix(1);
        if (!item.starts_with(key)) continue;
        std::string value(item.substr(key.size()));
        std::lock_guard lock(impl_->mutex);
        if (impl_->sessions.contains(value)) return value;
    }
    return std::nullopt;
}

// The handler is copied at each open, so a replacement applies from the next connection on.
void DxTradeSim::on_push_open(PushOpenHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->open_handler = std::move(handler);
}

void DxTradeSim::on_push_close(PushCloseHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->close_handler = std::move(handler);
}

void DxTradeSim::push_to(ConnectionId connection, std::string frame) {
    impl_->send_to(connection, {Outgoing::Kind::Text, std::move(frame)});
}

// Only connections opening later receive the new frames.
void DxTradeSim::set_snapshot(std::vector<std::string> frames) {
    std::lock_guard lock(impl_->mutex);
    impl_->snapshot = std::move(frames);
}

void DxTradeSim::push(std::string frame) { impl_->broadcast({Outgoing::Kind::Text, std::move(frame)}); }
void DxTradeSim::push_binary(std::string data) {
    impl_->broadcast({Outgoing::Kind::Binary, std::move(data)});
}
void DxTradeSim::push_ping() { impl_->broadcast({Outgoing::Kind::Ping, {}}); }
// The Close is queued behind frames already waiting, so those are sent first.
void DxTradeSim::close_push() { impl_->broadcast({Outgoing::Kind::Close, {}}); }

// A zero period refuses nothing new but still closes every push connection.
void DxTradeSim::refuse_connections(std::chrono::milliseconds period) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->refuse_until = std::chrono::steady_clock::now() + period;
    }
    close_push();
}

// The counts run from start and are never reset; a count of 0 returns true at once.
bool DxTradeSim::wait_for_push_opened(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] { return impl_->opened >= count; });
}

bool DxTradeSim::wait_for_push_closed(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] { return impl_->closed >= count; });
}

std::size_t DxTradeSim::push_opened() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->opened;
}

// Returns a copy, so the caller may read it while the server keeps recording.
std::vector<RecordedRequest> DxTradeSim::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

// Compares the path exactly, so the query never affects a match.
std::vector<RecordedRequest> DxTradeSim::requests_to(std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> matching;
    for (const auto& r : impl_->recorded) {
        if (r.path == path) matching.push_back(r);
    }
    return matching;
}

// A waiting request notices a release within about 5 ms.
void DxTradeSim::hold_api_requests(bool held) {
    std::lock_guard lock(impl_->mutex);
    impl_->api_held = held;
}

void DxTradeSim::set_answer_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->answer_delay = delay;
}

// Push open and close counts are left unchanged.
void DxTradeSim::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

std::optional<std::string> DxTradeSim::switched_account() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->switched;
}

}  // namespace pelbrook::sim
