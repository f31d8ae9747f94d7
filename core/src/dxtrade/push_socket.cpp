// The push connection over Boost.Beast. Every wait runs the socket's private io_context for a
// bounded time, so no call here blocks without limit.
#include "core/src/dxtrade/push_socket.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>
#include <openssl/ssl.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "core/src/dxtrade/trust.hpp"
#include "core/src/dxtrade/url.hpp"

namespace pelbrook::dxtrade {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto close_wait = std::chrono::seconds(2);

using PlainWs = websocket::stream<tcp::socket>;
using TlsWs = websocket::stream<beast::ssl_stream<tcp::socket>>;

struct Endpoint {
    bool tls = false;
    std::string host;  // without IPv6 brackets
    std::string port;
    std::string target;
};

Result<Endpoint> parse_url(std::string_view url) {
    auto bad = [](std::string_view why) {
        return fail(Error::websocket(fmt::format("Failed to build WS request: {}", why)));
    };
    auto parts = split_url(url);
    if (!parts) return bad(parts.error());
    Endpoint endpoint;
    if (parts->scheme == "wss") {
        endpoint.tls = true;
    } else if (parts->scheme != "ws") {
        return bad(fmt::format("unsupported URL scheme \"{}\"", parts->scheme));
    }
    endpoint.host = std::move(parts->host);
    endpoint.port = !parts->port.empty() ? std::move(parts->port) : endpoint.tls ? "443" : "80";
    endpoint.target = std::move(parts->target);
    return endpoint;
}

bool is_ip_address(const std::string& host) {
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

}  // namespace

struct PushSocket::Impl {
    explicit Impl(const Trace& trace) : framer(trace) {}

    // Declared first so that it goes last: the streams below belong to it.
    asio::io_context ioc;
    // Only a wss:// connection has one: making a TLS context costs about 2 MB of the crypto
    // library's pages, which a plain connection never needs.
    std::optional<asio::ssl::context> tls;
    std::variant<std::monostate, PlainWs, TlsWs> ws;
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
        std::visit(
            [](auto& stream) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(stream)>, std::monostate>) {
                    beast::error_code ignored;
                    beast::get_lowest_layer(stream).close(ignored);
                }
            },
            ws);
        ioc.restart();
        ioc.run();
    }

    // Runs the context until `done` or `deadline`; tells whether `done` became true.
    bool run_until(const bool& done, Clock::time_point deadline) {
        ioc.restart();
        while (!done && Clock::now() < deadline) {
            if (ioc.run_one_until(deadline) == 0 && ioc.stopped()) break;
        }
        return done;
    }

    template <class Start>
    beast::error_code run_step(Start start, Clock::time_point deadline) {
        bool done = false;
        beast::error_code result;
        start([&](beast::error_code ec, auto&&...) {
            result = ec;
            done = true;
        });
        if (!run_until(done, deadline)) {
            std::visit(
                [](auto& stream) {
                    if constexpr (!std::is_same_v<std::decay_t<decltype(stream)>, std::monostate>) {
                        beast::error_code ignored;
                        beast::get_lowest_layer(stream).close(ignored);
                    }
                },
                ws);
            ioc.restart();
            ioc.run();
            return asio::error::timed_out;
        }
        return result;
    }
};

Result<PushSocket> PushSocket::open(const PushTarget& target, const PushTrust& trust,
                                    std::chrono::milliseconds connect_limit, const Trace& trace) {
    auto endpoint = parse_url(target.url);
    if (!endpoint) return fail(endpoint.error());
    auto impl = std::make_unique<Impl>(trace);
    auto& d = *impl;
    auto deadline = Clock::now() + connect_limit;
    auto failed = [](beast::error_code ec) { return fail(Error::websocket(ec.message())); };

    if (endpoint->tls) {
        auto& tls = d.tls.emplace(asio::ssl::context::tls_client);
        tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1);
        if (auto trusted = trust_embedded_roots(tls.native_handle(), trust.extra_roots_pem); !trusted) {
            return fail(Error::websocket(fmt::format("Failed to load trusted roots: {}", trusted.error())));
        }
        tls.set_verify_mode(asio::ssl::verify_peer);
        d.ws.emplace<TlsWs>(d.ioc, tls);
    } else {
        d.ws.emplace<PlainWs>(d.ioc);
    }

    tcp::resolver resolver(d.ioc);
    tcp::resolver::results_type addresses;
    auto ec = d.run_step(
        [&](auto handler) {
            resolver.async_resolve(endpoint->host, endpoint->port,
                                   [&addresses, handler](beast::error_code e, tcp::resolver::results_type r) {
                                       addresses = std::move(r);
                                       handler(e);
                                   });
        },
        deadline);
    if (ec) return failed(ec);

    auto upgrade = [&](auto& ws) -> beast::error_code {
        auto& socket = beast::get_lowest_layer(ws);
        auto step = d.run_step(
            [&](auto handler) {
                asio::async_connect(socket, addresses,
                                    [handler](beast::error_code e, const tcp::endpoint&) { handler(e); });
            },
            deadline);
        if (step) return step;
        if constexpr (std::is_same_v<std::decay_t<decltype(ws)>, TlsWs>) {
            auto& ssl = ws.next_layer();
            // SNI names a host, never an address.
            if (!is_ip_address(endpoint->host) &&
                !SSL_set_tlsext_host_name(ssl.native_handle(), endpoint->host.c_str())) {
                return beast::error_code(static_cast<int>(::ERR_get_error()),
                                         asio::error::get_ssl_category());
            }
            ssl.set_verify_callback(asio::ssl::host_name_verification(endpoint->host));
            step = d.run_step(
                [&](auto handler) { ssl.async_handshake(asio::ssl::stream_base::client, handler); },
                deadline);
            if (step) return step;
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
    ec = std::visit(
        [&](auto& ws) -> beast::error_code {
            if constexpr (std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
                return asio::error::invalid_argument;
            } else {
                return upgrade(ws);
            }
        },
        d.ws);
    if (ec) return failed(ec);
    return PushSocket(std::move(impl));
}

PushSocket::PushSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PushSocket::PushSocket(PushSocket&&) noexcept = default;
PushSocket& PushSocket::operator=(PushSocket&&) noexcept = default;
PushSocket::~PushSocket() = default;

PushRead PushSocket::read(std::chrono::milliseconds limit) {
    auto& d = *impl_;
    if (d.closed) return push_read::Failed{"the connection is closed"};
    if (!d.read_pending) {
        d.read_pending = true;
        d.read_done = false;
        std::visit(
            [&d](auto& ws) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
                    ws.async_read(d.buffer, [&d](beast::error_code ec, std::size_t) {
                        d.read_error = ec;
                        d.read_done = true;
                    });
                }
            },
            d.ws);
    }
    if (!d.run_until(d.read_done, Clock::now() + limit)) return push_read::Timeout{};
    d.read_pending = false;
    if (d.read_error == websocket::error::closed) return push_read::Closed{};
    if (d.read_error) return push_read::Failed{d.read_error.message()};
    bool text = std::visit(
        [](auto& ws) {
            if constexpr (std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
                return false;
            } else {
                return ws.got_text();
            }
        },
        d.ws);
    std::string message = beast::buffers_to_string(d.buffer.data());
    d.buffer.consume(d.buffer.size());
    if (!text) return push_read::Ignored{};
    return push_read::Text{std::move(message)};
}

void PushSocket::ping() {
    auto& d = *impl_;
    if (d.closed || d.ping_pending) return;
    d.ping_pending = true;
    std::visit(
        [&d](auto& ws) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
                ws.async_ping({}, [&d](beast::error_code) { d.ping_pending = false; });
            }
        },
        d.ws);
}

bool PushSocket::take_heard() { return std::exchange(impl_->heard_control, false); }

std::chrono::milliseconds PushSocket::read_timeout() const { return impl_->read_timeout; }

void PushSocket::set_read_timeout(std::chrono::milliseconds timeout) { impl_->read_timeout = timeout; }

void PushSocket::close() {
    auto& d = *impl_;
    if (d.closed) return;
    d.closed = true;
    bool done = false;
    std::visit(
        [&done](auto& ws) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
                ws.async_close(websocket::close_reason{}, [&done](beast::error_code) { done = true; });
            }
        },
        d.ws);
    d.run_until(done, Clock::now() + close_wait);
    std::visit(
        [](auto& ws) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
                beast::error_code ignored;
                beast::get_lowest_layer(ws).close(ignored);
            }
        },
        d.ws);
    d.ioc.restart();
    d.ioc.run();
    d.read_pending = false;
}

AtmosphereFramer& PushSocket::framer() { return impl_->framer; }

}  // namespace pelbrook::dxtrade
