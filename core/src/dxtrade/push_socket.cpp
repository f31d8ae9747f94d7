// The push connection over Boost.Beast. Every wait runs the socket's private io_context for a
// bounded time, so no call here blocks without limit.
#include "core/src/dxtrade/push_socket.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "core/src/dxtrade/net_connect.hpp"
#include "core/src/net/byte_stream.hpp"

namespace pelbrook::dxtrade {

namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

constexpr auto close_wait = std::chrono::seconds(2);

using Ws = websocket::stream<net::ByteStream>;

}  // namespace

struct PushSocket::Impl {
    explicit Impl(const Trace& trace) : framer(trace) {}

    // Declared first so that it goes last: the streams below belong to it.
    asio::io_context ioc;
    // Only a wss:// connection has one: making a TLS context costs about 2 MB of the crypto
    // library's pages, which a plain connection never needs.
    std::optional<asio::ssl::context> tls;
    std::optional<Ws> ws;
    beast::flat_buffer buffer;
    bool read_pending = false;
    bool read_done = false;
    beast::error_code read_error;
    std::chrono::milliseconds read_timeout{std::chrono::seconds(15)};
    bool closed = false;
    // A ping or pong arrived: the peer is alive even when it has nothing to push.
    bool heard_control = false;
    bool ping_pending = false;
    AtmosphereFramer framer;

    ~Impl() {
        // Abort whatever is still pending and let its handlers finish before the streams go.
        close_socket();
        ioc.restart();
        ioc.run();
    }

    void close_socket() {
        if (ws) ws->next_layer().close();
    }

    // Starts reading the next message unless a read is under way already.
    void start_read() {
        if (read_pending) return;
        read_pending = true;
        read_done = false;
        ws->async_read(buffer, [this](beast::error_code ec, std::size_t) {
            read_error = ec;
            read_done = true;
        });
    }

    // What the finished read brought.
    PushRead take_read() {
        read_pending = false;
        if (read_error == websocket::error::closed) return push_read::Closed{};
        if (read_error) return push_read::Failed{read_error.message()};
        const bool text = ws->got_text();
        std::string message = beast::buffers_to_string(buffer.data());
        buffer.consume(buffer.size());
        if (!text) return push_read::Ignored{};
        return push_read::Text{std::move(message)};
    }

    bool run_until(const bool& done, Clock::time_point deadline) {
        return dxtrade::run_until(ioc, done, deadline);
    }

    template <class Start>
    beast::error_code run_step(Start start, Clock::time_point deadline) {
        return dxtrade::run_step(
            ioc, std::move(start), [this] { close_socket(); }, deadline);
    }
};

Result<PushSocket> PushSocket::open(const PushTarget& target, const PushTrust& trust,
                                    std::chrono::milliseconds connect_limit, const Trace& trace) {
    auto endpoint = net_endpoint(target.url, "ws", "wss");
    if (!endpoint) {
        return fail(Error::websocket(fmt::format("Failed to build WS request: {}", endpoint.error())));
    }
    auto impl = std::make_unique<Impl>(trace);
    auto& d = *impl;
    auto deadline = Clock::now() + connect_limit;
    auto failed = [](beast::error_code ec) { return fail(Error::websocket(ec.message())); };

    if (endpoint->tls) {
        auto& tls = d.tls.emplace(asio::ssl::context::tls_client);
        if (auto trusted = prepare_client_tls(tls, trust.extra_roots_pem); !trusted) {
            return fail(Error::websocket(fmt::format("Failed to load trusted roots: {}", trusted.error())));
        }
        d.ws.emplace(net::ByteStream(tcp::socket(d.ioc), tls));
    } else {
        d.ws.emplace(net::ByteStream(tcp::socket(d.ioc)));
    }

    auto upgrade = [&](Ws& ws) -> beast::error_code {
        if (auto step = connect_tcp(d.ioc, ws.next_layer().socket(), *endpoint, deadline)) return step;
        if (auto* tls = ws.next_layer().tls()) {
            if (auto step = handshake_tls(d.ioc, *tls, endpoint->host, deadline)) return step;
        }
        // Beast refuses a longer message from its frame header, before reading its payload.
        ws.read_message_max(kMaxPushMessageBytes);
        ws.control_callback([&d](websocket::frame_type, beast::string_view) { d.heard_control = true; });
        // The upgrade request carries exactly these headers, in this order.
        ws.set_option(websocket::stream_base::decorator([target](websocket::request_type& req) {
            std::string key(req[http::field::sec_websocket_key]);
            req.clear();
            req.insert(http::field::host, target.host_header);
            req.insert(http::field::cookie, target.cookie);
            req.insert(http::field::origin, target.origin);
            req.insert(http::field::connection, "Upgrade");
            req.insert(http::field::upgrade, "websocket");
            req.insert(http::field::sec_websocket_version, "13");
            req.insert(http::field::sec_websocket_key, key);
        }));
        return d.run_step(
            [&](auto handler) { ws.async_handshake(target.host_header, endpoint->target, handler); },
            deadline);
    };
    if (auto ec = upgrade(*d.ws)) return failed(ec);
    return PushSocket(std::move(impl));
}

PushSocket::PushSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PushSocket::PushSocket(PushSocket&&) noexcept = default;
PushSocket& PushSocket::operator=(PushSocket&&) noexcept = default;
PushSocket::~PushSocket() = default;

PushRead PushSocket::read(std::chrono::milliseconds limit) {
    auto& d = *impl_;
    if (d.closed) return push_read::Failed{"the connection is closed"};
    d.start_read();
    if (!d.run_until(d.read_done, Clock::now() + limit)) return push_read::Timeout{};
    return d.take_read();
}

PushRead PushSocket::read_at_hand() {
    auto& d = *impl_;
    if (d.closed) return push_read::Failed{"the connection is closed"};
    d.start_read();
    // Runs only what is ready, the socket's arrived bytes included, and never waits.
    d.ioc.restart();
    while (!d.read_done && d.ioc.poll_one() > 0) {
    }
    if (!d.read_done) return push_read::Timeout{};
    return d.take_read();
}

void PushSocket::ping() {
    auto& d = *impl_;
    if (d.closed || d.ping_pending) return;
    d.ping_pending = true;
    d.ws->async_ping({}, [&d](beast::error_code) { d.ping_pending = false; });
}

bool PushSocket::take_heard() { return std::exchange(impl_->heard_control, false); }

std::chrono::milliseconds PushSocket::read_timeout() const { return impl_->read_timeout; }

void PushSocket::set_read_timeout(std::chrono::milliseconds timeout) { impl_->read_timeout = timeout; }

void PushSocket::close() {
    auto& d = *impl_;
    if (d.closed) return;
    d.closed = true;
    bool done = false;
    d.ws->async_close(websocket::close_reason{}, [&done](beast::error_code) { done = true; });
    d.run_until(done, Clock::now() + close_wait);
    d.close_socket();
    d.ioc.restart();
    d.ioc.run();
    d.read_pending = false;
}

AtmosphereFramer& PushSocket::framer() { return impl_->framer; }

}  // namespace pelbrook::dxtrade
