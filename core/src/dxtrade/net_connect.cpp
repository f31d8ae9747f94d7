/*
 * Turns URLs into endpoints and opens TCP and TLS connections on a given io_context within
 * deadlines. net_endpoint accepts only the plain and secure scheme names it is handed and fills in
 * the default port. prepare_client_tls sets up a client context with the trusted roots.
 * connect_tcp resolves, then connects, and handshake_tls sets SNI and host-name checking before
 * the handshake; each step goes to run_step with an action that cancels it. run_until runs the
 * context until a flag is set or the deadline passes.
 */
#include "core/src/dxtrade/net_connect.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <fmt/format.h>

#include "core/src/dxtrade/trust.hpp"
#include "core/src/dxtrade/url.hpp"

namespace pelbrook::dxtrade {

namespace {

// make_address accepts IPv4 and IPv6 literals; a parse error means the host is a name.
bool names_an_address(const std::string& host) {
    beast::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

}  // namespace

std::expected<NetEndpoint, std::string> net_endpoint(std::string_view url, std::string_view plain,
                                                     std::string_view secure) {
    auto parts = split_url(url);
    if (!parts) return std::unexpected(parts.error());
    NetEndpoint endpoint;
    if (parts->scheme == secure) {
        endpoint.tls = true;
    } else if (parts->scheme != plain) {
        return std::unexpected(fmt::format("unsupported URL scheme \"{}\"", parts->scheme));
    }
    endpoint.host = std::move(parts->host);
    endpoint.port = !parts->port.empty() ? std::move(parts->port) : std::string(default_port(parts->scheme));
    endpoint.target = std::move(parts->target);
    return endpoint;
}

std::expected<void, std::string> prepare_client_tls(asio::ssl::context& context,
                                                    std::string_view extra_roots_pem) {
    // SSL 2, SSL 3, TLS 1.0 and TLS 1.1 are switched off, leaving TLS 1.2 and later.
    context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1);
    if (auto trusted = trust_embedded_roots(context.native_handle(), extra_roots_pem); !trusted) {
        return std::unexpected(trusted.error());
    }
    // Peer verification is turned on only once the roots have loaded.
    context.set_verify_mode(asio::ssl::verify_peer);
    return {};
}

bool run_until(asio::io_context& ioc, const bool& done, Clock::time_point deadline) {
    // restart is needed because an earlier run may have left the context stopped, and then
    // run_one_until would return at once.
    ioc.restart();
    while (!done && Clock::now() < deadline) {
        // run_one_until returns 0 both at the deadline and when no work is left; only the stopped
        // case breaks here, while the deadline ends the loop through its condition.
        if (ioc.run_one_until(deadline) == 0 && ioc.stopped()) break;
    }
    // done is returned rather than a timeout flag, so work that finishes right at the deadline
    // still counts.
    return done;
}

beast::error_code connect_tcp(asio::io_context& ioc, tcp::socket& socket, const NetEndpoint& endpoint,
                              Clock::time_point deadline) {
    tcp::resolver resolver(ioc);
    tcp::resolver::results_type addresses;
    auto ec = run_step(
        ioc,
        [&](auto handler) {
            resolver.async_resolve(endpoint.host, endpoint.port,
                                   [&addresses, handler](beast::error_code e, tcp::resolver::results_type r) {
                                       // The addresses are stored before the handler is called, so
                                       // they are in place once the step reports its result.
                                       addresses = std::move(r);
                                       handler(e);
                                   });
        },
        [&] { resolver.cancel(); }, deadline);
    // A failed or timed-out resolve returns before any connect is tried.
    if (ec) return ec;
    return run_step(
        ioc,
        [&](auto handler) {
            // async_connect tries the resolved addresses in turn and reports only the final
            // outcome.
            asio::async_connect(socket, addresses,
                                [handler](beast::error_code e, const tcp::endpoint&) { handler(e); });
        },
        [&] {
            beast::error_code ignored;
            socket.close(ignored);
        },
        deadline);
}

beast::error_code handshake_tls(asio::io_context& ioc, beast::ssl_stream<tcp::socket>& stream,
                                const std::string& host, Clock::time_point deadline) {
    // SNI is set only for names, since an IP literal cannot be sent as a server name. If setting
    // it fails, the OpenSSL error is returned in the SSL category.
    if (!names_an_address(host) && !SSL_set_tlsext_host_name(stream.native_handle(), host.c_str())) {
        return beast::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
    }
    // The certificate must match host, on top of the chain check the context's verify_peer mode
    // requires.
    stream.set_verify_callback(asio::ssl::host_name_verification(host));
    return run_step(
        ioc, [&](auto handler) { stream.async_handshake(asio::ssl::stream_base::client, handler); },
        [&] {
            beast::error_code ignored;
            // Closing the underlying TCP socket is how a pending handshake is ended.
            beast::get_lowest_layer(stream).close(ignored);
        },
        deadline);
}

}  // namespace pelbrook::dxtrade
