/*
 * Keeps one HTTP/1.1 connection, plain or TLS, and carries each request over it within deadlines.
 * exchange reuses the open stream only for the same scheme, host and port and only when reusable
 * finds it idle and alive; otherwise it closes and opens anew. send_and_read writes the request
 * and reads answers until a final one, wrapping each asynchronous step in step so it ends by the
 * deadline. stream_, buffer_ and open_to_ describe one connection together, and close clears all
 * three.
 */
#include "core/src/dxtrade/http_connection.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

namespace pelbrook::dxtrade {

namespace {

// Caps connecting alone; open uses the earlier of this and the request's own deadline.
constexpr auto kHttpConnectLimit = std::chrono::seconds(30);
constexpr std::uint32_t kMaxAnswerHeaderBytes = 256 * 1024;

// Methods whose repetition changes nothing on the server.
bool may_repeat(const HttpRequest& request) {
    using beast::http::verb;
    const verb method = request.method();
    // Only these four verbs may be resent after a dead kept connection; POST and PUT never are.
    return method == verb::get || method == verb::head || method == verb::delete_ || method == verb::options;
}

std::string failure_words(const beast::error_code& ec) {
    // A timeout gets fixed words instead of the library's own message.
    return ec == asio::error::timed_out ? std::string("timed out") : ec.message();
}

// A request is written whole; holding back its last piece for an acknowledgement only delays it.
void send_at_once(tcp::socket& socket) {
    beast::error_code ignored;
    // A failure to set the option leaves the socket's default behaviour, so its error is dropped.
    socket.set_option(tcp::no_delay(true), ignored);
}

}  // namespace

HttpConnection::HttpConnection(std::string extra_roots_pem) : extra_roots_pem_(std::move(extra_roots_pem)) {}

HttpConnection::~HttpConnection() { close(); }

template <class Operation>
beast::error_code HttpConnection::step(Operation operation, Clock::time_point deadline) {
    // With no stream there is nothing to wait on, so the step fails at once. The second callback
    // closes the stream, which run_step gets as its way to end a pending operation.
    if (!stream_) return asio::error::not_connected;
    return run_step(
        ioc_, [&](auto handler) { operation(*stream_, std::move(handler)); }, [&] { stream_->close(); },
        deadline);
}

Result<HttpAnswer> HttpConnection::exchange(const NetEndpoint& endpoint, const HttpRequest& request,
                                            Clock::time_point deadline) {
    // The scheme is part of the key, so http and https connections to the same host and port are
    // never mixed up.
    const std::string target =
        fmt::format("{}://{}:{}", endpoint.tls ? "https" : "http", endpoint.host, endpoint.port);
    // reusable peeks at the socket, so it only runs when the target already matches.
    const bool reused = target == open_to_ && reusable();
    if (!reused) {
        close();
        if (auto opened = open(endpoint, deadline); !opened) return fail(opened.error());
        open_to_ = target;
    }
    Attempt attempt = send_and_read(request, deadline);
    // A server closes an idle kept connection whenever it likes, and the close shows only when
    // the next request meets it: the write fails, or the read ends before any byte of an answer.
    // Taken for such a close, a request that may be repeated goes once more, on a fresh
    // connection, and only once. Anything else (an order) is never sent twice: the server may
    // have taken it before it hung up, so the failure is the answer.
    if (attempt.error && reused && may_repeat(request) && !attempt.answer_started &&
        attempt.error != asio::error::timed_out) {
        // The retry gets a fresh connection but the same deadline, and its outcome, success or
        // failure, is final.
        close();
        if (auto opened = open(endpoint, deadline); !opened) return fail(opened.error());
        open_to_ = target;
        attempt = send_and_read(request, deadline);
    }
    if (attempt.error) {
        // After any failure the stream is in an unknown state, so it is closed and the next
        // exchange opens anew.
        close();
        const std::string why = failure_words(attempt.error);
        return fail(Error::http(attempt.in_write
                                    ? fmt::format("Failed to send the request to {} port {}: {}",
                                                  endpoint.host, endpoint.port, why)
                                    : fmt::format("Failed to read the answer from {} port {}: {}",
                                                  endpoint.host, endpoint.port, why)));
    }
    // An answer without keep-alive, or whose body ends only at EOF, closes the connection here, so
    // no later request meets a half-used stream.
    if (!attempt.keep_alive) close();
    return std::move(attempt.answer);
}

Result<void> HttpConnection::open(const NetEndpoint& endpoint, Clock::time_point deadline) {
    // For example, with 10 s left on the request, connecting may take those 10 s, not 30.
    const auto limit = std::min(deadline, Clock::now() + kHttpConnectLimit);
    auto connect_failed = [&](const beast::error_code& ec) {
        return fail(Error::http(fmt::format("Failed to connect to {} port {}: {}", endpoint.host,
                                            endpoint.port, failure_words(ec))));
    };
    if (!endpoint.tls) {
        auto& socket = stream_.emplace(tcp::socket(ioc_)).socket();
        if (auto ec = connect_tcp(ioc_, socket, endpoint, limit)) return connect_failed(ec);
        send_at_once(socket);
        return {};
    }
    // The TLS context is built once and kept for later connections. When loading the roots fails
    // it is reset, so the next https open tries again.
    if (!tls_) {
        tls_.emplace(asio::ssl::context::tls_client);
        if (auto trusted = prepare_client_tls(*tls_, extra_roots_pem_); !trusted) {
            tls_.reset();
            return fail(Error::http(fmt::format("Failed to load trusted roots: {}", trusted.error())));
        }
    }
    auto& stream = stream_.emplace(tcp::socket(ioc_), *tls_);
    auto& socket = stream.socket();
    if (auto ec = connect_tcp(ioc_, socket, endpoint, limit)) return connect_failed(ec);
    send_at_once(socket);
    // The handshake shares the connect limit, so TCP connect plus handshake together fit within 30
    // s and within the deadline.
    if (auto ec = handshake_tls(ioc_, *stream.tls(), endpoint.host, limit)) {
        return fail(Error::http(fmt::format("TLS handshake with {} port {} failed: {}", endpoint.host,
                                            endpoint.port, failure_words(ec))));
    }
    return {};
}

HttpConnection::Attempt HttpConnection::send_and_read(const HttpRequest& request,
                                                      Clock::time_point deadline) {
    namespace http = beast::http;
    Attempt attempt;
    attempt.error =
        step([&](auto& stream, auto handler) { http::async_write(stream, request, handler); }, deadline);
    if (attempt.error) {
        attempt.in_write = true;
        return attempt;
    }
    for (;;) {
        // Each answer gets a new parser, since a parser holds one message; buffer_ outlives it, so
        // bytes read past an interim answer feed the next parser.
        http::response_parser<http::string_body> parser;
        parser.header_limit(kMaxAnswerHeaderBytes);
        parser.body_limit(kMaxAnswerBodyBytes);
        // A HEAD answer announces a length without sending a body, so the parser must not wait for
        // one.
        parser.skip(request.method() == http::verb::head);
        attempt.error =
            step([&](auto& stream, auto handler) { http::async_read(stream, buffer_, parser, handler); },
                 deadline);
        // Leftover bytes in buffer_ also count as a started answer, so a read that fails after
        // partial data is never retried.
        attempt.answer_started = attempt.answer_started || parser.got_some() || buffer_.size() > 0;
        if (attempt.error) return attempt;
        const unsigned status = parser.get().result_int();
        // Interim answers such as 100 are read and dropped; 101 is returned as the final answer.
        if (status >= 100 && status < 200 && status != 101) continue;
        attempt.keep_alive = parser.get().keep_alive() && !parser.need_eof();
        attempt.answer = parser.release();
        return attempt;
    }
}

bool HttpConnection::reusable() {
    // Leftover bytes mean the last answer did not end cleanly, so the connection is not reused.
    if (buffer_.size() > 0) return false;
    if (!stream_ || !stream_->socket().is_open()) return false;
    char byte = 0;
    // A non-blocking peek: 0 means the server closed, a byte means unexpected data. Only EAGAIN or
    // EWOULDBLOCK shows an idle live socket; other errors also rule out reuse.
    const auto got = ::recv(stream_->socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void HttpConnection::close() {
    if (stream_) stream_->close();
    stream_.reset();
    buffer_.clear();
    open_to_.clear();
}

}  // namespace pelbrook::dxtrade
