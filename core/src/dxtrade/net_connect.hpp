#pragma once

// What the connector's client connections (the web requests and the push channel) share:
// reading the URL, the TLS setup, and resolving, connecting and the TLS handshake, each bounded
// by a deadline on the connection's private io_context.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

namespace pelbrook::dxtrade {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Where a connection goes and what it asks for there.
struct NetEndpoint {
    bool tls = false;
    std::string host;  // without IPv6 brackets
    std::string port;  // the scheme's default when the URL names none
    std::string target;
};

// Reads `url`, whose scheme must be `plain` or `secure` (the TLS one); the reason as text
// otherwise.
std::expected<NetEndpoint, std::string> net_endpoint(std::string_view url, std::string_view plain,
                                                     std::string_view secure);

// TLS 1.2 or later, the peer verified against the embedded roots plus `extra_roots_pem`.
std::expected<void, std::string> prepare_client_tls(asio::ssl::context& context,
                                                    std::string_view extra_roots_pem);

// Runs `ioc` until `done` or `deadline`; tells whether `done` became true.
bool run_until(asio::io_context& ioc, const bool& done, Clock::time_point deadline);

// Starts one operation with `start(handler)` and waits for it until `deadline`. On the
// deadline `abort()` ends the operation, its handler is drained, and the step is timed_out.
template <class Start, class Abort>
beast::error_code run_step(asio::io_context& ioc, Start start, Abort abort, Clock::time_point deadline) {
    bool done = false;
    beast::error_code result;
    start([&](beast::error_code ec, auto&&...) {
        result = ec;
        done = true;
    });
    if (run_until(ioc, done, deadline)) return result;
    abort();
    ioc.restart();
    ioc.run();
    return asio::error::timed_out;
}

// Resolves the endpoint's host and connects `socket` to the first address that answers.
beast::error_code connect_tcp(asio::io_context& ioc, tcp::socket& socket, const NetEndpoint& endpoint,
                              Clock::time_point deadline);

// The client side of the TLS handshake on a connected stream: SNI for host names (never for
// addresses) and the certificate checked against `host`.
beast::error_code handshake_tls(asio::io_context& ioc, beast::ssl_stream<tcp::socket>& stream,
                                const std::string& host, Clock::time_point deadline);

}  // namespace pelbrook::dxtrade
