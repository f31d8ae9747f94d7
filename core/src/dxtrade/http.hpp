#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/error.hpp"

namespace pelbrook::dxtrade {

// Request headers as (name, value) pairs, sent in this order.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The final answer of a request, after any redirects.
struct HttpResponse {
    long status = 0;
    // The URL that gave this answer.
    std::string url;
    // Every Set-Cookie value of the final answer, in order.
    std::vector<std::string> set_cookies;
    std::string body;
};

// The body as text; Io when it is not valid UTF-8.
Result<std::string> body_text(const HttpResponse& response);

// An answer of status 400 or more becomes the session's Http error ("HTTP {} from {}: {}");
// other answers and failures pass unchanged.
Result<HttpResponse> check_status(Result<HttpResponse> outcome);

// Percent-encodes a query value: everything but the unreserved characters of URLs.
std::string encode_query_value(std::string_view value);

// The one HTTP client of a DXtrade session: one connection handle reused for every request
// (keep-alive), redirects followed (at most 5, only where may_follow_redirect allows, without
// the Cookie header once they leave the first origin), no proxy, decoded content, a 30 s limit
// on connecting and on the whole request. Cookies are never kept here: callers send their own
// Cookie header. Safe to share between threads; requests run one at a time.
class HttpClient {
public:
    struct Options {
        // PEM certificates trusted besides the embedded Mozilla roots; only test builds set it,
        // to trust their own throw-away CA.
        std::string extra_roots_pem;
        // Limit on a whole request, in seconds.
        long total_timeout_seconds = 30;
    };

    static Result<HttpClient> create();
    static Result<HttpClient> create(Options options);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // Sends one request and returns any answer the server gave (whatever its status), or Http
    // with the client's description when there was none. `body` absent sends no body.
    Result<HttpResponse> send(std::string_view method, const std::string& url, const Headers& headers,
                              std::optional<std::string_view> body) const;

private:
    struct Impl;
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelbrook::dxtrade
