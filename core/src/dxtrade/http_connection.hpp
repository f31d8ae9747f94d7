#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <boost/beast/http.hpp>

#include "core/src/dxtrade/net_connect.hpp"
#include "core/src/error.hpp"
#include "core/src/net/byte_stream.hpp"

namespace pelbrook::dxtrade {

using HttpRequest = beast::http::request<beast::http::string_body>;
using HttpAnswer = beast::http::response<beast::http::string_body>;

// The largest answer body taken off the wire (before any content decoding).
inline constexpr std::size_t kMaxAnswerBodyBytes = 64 * 1024 * 1024;

// The HTTP client's one connection, kept open after an answer and used again for the next
// request to the same scheme, host and port, unless the server said it closes or has closed it.
// Every wait runs the connection's private io_context until a deadline, so nothing here blocks
// without limit.
class HttpConnection {
public:
    explicit HttpConnection(std::string extra_roots_pem);
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;
    ~HttpConnection();

    // Sends `request` to `endpoint` and reads its final answer (interim 1xx answers skipped).
    // Connecting takes at most 30 s and everything ends by `deadline`. A kept connection that
    // turns out dead before any byte of the answer arrived is replaced by a fresh one and a GET,
    // HEAD, DELETE or OPTIONS sent once more; any other failure is the answer.
    Result<HttpAnswer> exchange(const NetEndpoint& endpoint, const HttpRequest& request,
                                Clock::time_point deadline);

private:
    // One request sent and its answer read, or how that failed.
    struct Attempt {
        beast::error_code error;
        // The failure came while writing the request.
        bool in_write = false;
        // Some byte of an answer arrived.
        bool answer_started = false;
        bool keep_alive = false;
        HttpAnswer answer;
    };

    Result<void> open(const NetEndpoint& endpoint, Clock::time_point deadline);
    Attempt send_and_read(const HttpRequest& request, Clock::time_point deadline);
    // Whether the kept connection is open with nothing unread on it, not even the server's close.
    bool reusable();
    void close();

    template <class Operation>
    beast::error_code step(Operation operation, Clock::time_point deadline);

    // Declared first so that it goes last: the streams below belong to it.
    asio::io_context ioc_;
    std::string extra_roots_pem_;
    // Made on the first https request: plain-http sessions never load the roots.
    std::optional<asio::ssl::context> tls_;
    std::optional<net::ByteStream> stream_;
    beast::flat_buffer buffer_;
    // scheme://host:port of the open connection.
    std::string open_to_;
};

}  // namespace pelbrook::dxtrade
