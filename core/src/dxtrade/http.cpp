/*
 * Builds HTTP/1.1 requests, sends them over one kept connection and follows redirects until a
 * final answer comes back. send locks the client's mutex for the whole chain and fixes one
 * deadline for it. Each hop goes through perform: the URL becomes an endpoint, build_request
 * checks and assembles the request, and the connection exchanges it. The answer is then reduced to
 * a status, the hop's URL, its Set-Cookie values, any redirect target and a body decoded by its
 * Content-Encoding list. send decides from that hop whether to return the answer, fail, or go on
 * to the next URL.
 */
#include "core/src/dxtrade/http.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <fmt/format.h>

#include "core/src/diagnostics.hpp"
#include "core/src/dxtrade/content_coding.hpp"
#include "core/src/dxtrade/http_connection.hpp"
#include "core/src/dxtrade/redirect.hpp"
#include "core/src/dxtrade/url.hpp"

namespace pelbrook::dxtrade {

namespace {

namespace http = beast::http;

// Counts redirects followed, not requests: at 5, up to six requests go out before send gives up.
constexpr int kMaxRedirects = 5;

// A decompression bomb stops here instead of filling the memory.
constexpr std::size_t kMaxDecodedBodyBytes = 64 * 1024 * 1024;

// Sent only when no caller header is named User-Agent, compared without case.
constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 "
    "Safari/537.36";

// Compares byte by byte under std::tolower, so "cookie" matches "Cookie"; strings of different
// lengths are never equal.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Only the ends are stripped; inner blanks stay. The result views the caller's buffer and is valid
// only as long as that buffer.
std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The token rule for methods and header names: at least one character, each a letter, a digit or
// one of the listed marks, so "X-Id" passes and "" or "X Id" fails.
bool is_token(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

// No line break or other control character may reach the wire: it would end the header (or
// the request line) and let the rest pass for something the caller never asked to send.
bool is_printable_text(std::string_view text, bool tab_allowed) {
    // Bytes below 0x20 and DEL are refused; a tab is let through only when tab_allowed is set,
    // which is the case for header values and not for the target.
    return std::ranges::none_of(text, [tab_allowed](unsigned char c) {
        return (c < 0x20 && !(tab_allowed && c == '\t')) || c == 0x7f;
    });
}

// The Host header: the port only when it is not the scheme's default, an IPv6 address in brackets.
std::string host_field(const NetEndpoint& endpoint) {
    // A host with a colon is bracketed as an IPv6 address. For example, "::1" on port "8443" over
    // TLS gives "[::1]:8443", or just "[::1]" when 8443 is the https default.
    std::string host =
        endpoint.host.find(':') != std::string::npos ? fmt::format("[{}]", endpoint.host) : endpoint.host;
    if (endpoint.port != default_port(endpoint.tls ? "https" : "http")) host += ":" + endpoint.port;
    return host;
}

// Host, User-Agent and Accept unless the caller gives them, the caller's headers in their
// order, then Content-Length when a body goes (POST and PUT always send one).
Result<HttpRequest> build_request(std::string_view method, const NetEndpoint& endpoint,
                                  const Headers& headers, std::optional<std::string_view> body) {
    auto refused = [](std::string_view why) {
        return fail(Error::http(fmt::format("Failed to build HTTP request: {}", why)));
    };
    // Everything from '#' on is dropped, so "/a?b=1#top" goes out as "/a?b=1"; with no '#', npos
    // keeps the whole target.
    const std::string_view target = std::string_view(endpoint.target).substr(0, endpoint.target.find('#'));
    if (!is_token(method)) return refused("invalid method");
    if (target.find(' ') != std::string_view::npos || !is_printable_text(target, false)) {
        return refused("URL with spaces or control characters");
    }
    HttpRequest request;
    request.version(11);
    request.method_string(method);
    request.target(target);
    // Matching without case means a caller's "host" header takes the place of the generated Host
    // instead of adding a second one.
    const auto given = [&headers](std::string_view name) {
        return std::ranges::any_of(
            headers, [name](const auto& header) { return equal_ignoring_case(header.first, name); });
    };
    if (!given("Host")) request.insert(http::field::host, host_field(endpoint));
    if (!given("User-Agent")) request.insert(http::field::user_agent, kUserAgent);
    if (!given("Accept")) request.insert(http::field::accept, "*/*");
    // One bad pair fails the whole request. The name appears in the message only when it is itself
    // a valid token; a bad name shows as "(unnamed)".
    for (const auto& [name, value] : headers) {
        if (!is_token(name) || !is_printable_text(value, true)) {
            return refused(fmt::format("invalid header \"{}\"", is_token(name) ? name : "(unnamed)"));
        }
        request.insert(name, value);
    }
    // POST and PUT without a body still send Content-Length: 0. Other methods send it only when a
    // body is given, even an empty one.
    if (body || method == "POST" || method == "PUT") {
        request.insert(http::field::content_length, std::to_string(body ? body->size() : 0));
        request.body() = std::string(body.value_or(std::string_view()));
    }
    return request;
}

// Every Content-Encoding of the answer, in order, as one list.
std::string content_codings(const HttpAnswer& answer) {
    std::string codings;
    // Repeated Content-Encoding fields are joined in arrival order, so fields "gzip" and then "br"
    // give "gzip,br". With no such field the result is empty.
    for (const auto& field : answer) {
        if (field.name() != http::field::content_encoding) continue;
        if (!codings.empty()) codings += ',';
        codings += field.value();
    }
    return codings;
}

}  // namespace

Result<std::string> body_text(const HttpResponse& response) {
    if (!is_valid_utf8(response.body)) {
        return fail(Error::io("Failed to read response body: stream did not contain valid UTF-8"));
    }
    return response.body;
}

Result<HttpResponse> check_status(Result<HttpResponse> outcome) {
    // Failures and answers below 400, 3xx included, pass through as they are. From 400 up, the
    // message carries the body only if it is valid UTF-8, otherwise nothing after the colon.
    if (!outcome || outcome->status < 400) return outcome;
    const auto text = body_text(*outcome);
    return fail(Error::http(
        fmt::format("HTTP {} from {}: {}", outcome->status, outcome->url, text ? *text : std::string())));
}

// Every byte outside letters, digits and - . _ ~ becomes %XY in upper-case hex, byte by byte. For
// example, "a b" gives "a%20b" and the two UTF-8 bytes of "é" give "%C3%A9".
std::string encode_query_value(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

// The state behind an HttpClient: options, the mutex send holds so requests run one at a time, and
// the single connection every hop uses.
struct HttpClient::Impl {
    // One request and its answer; `redirect_to` is where a redirect answer points, if anywhere.
    struct Hop {
        HttpResponse response;
        std::string redirect_to;
    };

    // options is declared before connection, so it has already been moved in when connection reads
    // extra_roots_pem from it.
    explicit Impl(Options given) : options(std::move(given)), connection(options.extra_roots_pem) {}

    Options options;
    // Mutable because send is const yet must still serialize its use of connection.
    mutable std::mutex mutex;
    HttpConnection connection;

    Result<Hop> perform(std::string_view method, const std::string& url, const Headers& headers,
                        std::optional<std::string_view> body, Clock::time_point deadline);
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::create() { return create(Options{}); }

Result<HttpClient> HttpClient::create(Options options) {
    return HttpClient(std::make_unique<Impl>(std::move(options)));
}

Result<HttpClient::Impl::Hop> HttpClient::Impl::perform(std::string_view method, const std::string& url,
                                                        const Headers& headers,
                                                        std::optional<std::string_view> body,
                                                        Clock::time_point deadline) {
    auto endpoint = net_endpoint(url, "http", "https");
    if (!endpoint) {
        return fail(Error::http(fmt::format("Failed to build HTTP request: {}", endpoint.error())));
    }
    auto request = build_request(method, *endpoint, headers, body);
    if (!request) return fail(request.error());
    // The deadline comes from send and is shared by every hop, so a slow first hop leaves less
    // time for the redirects after it.
    auto answer = connection.exchange(*endpoint, *request, deadline);
    if (!answer) return fail(answer.error());

    Hop hop;
    HttpResponse& response = hop.response;
    response.status = answer->result_int();
    // Set on every hop, so the response send returns names the last hop's URL, not the one the
    // caller gave.
    response.url = resolve_reference(url, "");
    for (const auto& field : *answer) {
        // Each Set-Cookie field is kept as its own trimmed entry, in order, and never joined to
        // the others.
        if (field.name() == http::field::set_cookie) response.set_cookies.emplace_back(trim(field.value()));
    }
    // A redirect needs a 3xx status and a non-blank Location. A 3xx without one comes back as the
    // final answer. A relative Location is resolved against this hop's URL.
    if (const auto location = answer->find(http::field::location);
        response.status >= 300 && response.status < 400 && location != answer->end() &&
        !trim(location->value()).empty()) {
        hop.redirect_to = resolve_reference(url, trim(location->value()));
    }
    // The limit applies after decoding, on top of the raw-body limit the connection enforces. A
    // decode failure fails the hop even when the answer was a redirect.
    auto decoded = decode_content(content_codings(*answer), std::move(answer->body()), kMaxDecodedBodyBytes);
    if (!decoded) {
        return fail(
            Error::http(fmt::format("Failed to decode the answer from {}: {}", url, decoded.error())));
    }
    response.body = std::move(*decoded);
    return hop;
}

Result<HttpResponse> HttpClient::send(std::string_view method, const std::string& url, const Headers& headers,
                                      std::optional<std::string_view> body) const {
    std::lock_guard lock(impl_->mutex);
    // With the default 30, the whole chain of redirects must be done 30 s after this line.
    const auto deadline = Clock::now() + std::chrono::seconds(impl_->options.total_timeout_seconds);
    std::string hop_method(method);
    std::string hop_url = url;
    // Points at the caller's headers until a redirect leaves the origin, then at the cookie-free
    // copy, which avoids copying headers on same-origin chains.
    const Headers* hop_headers = &headers;
    Headers without_cookie;
    for (int redirects = 0;; ++redirects) {
        auto hop = impl_->perform(hop_method, hop_url, *hop_headers, body, deadline);
        if (!hop) return fail(hop.error());
        if (hop->redirect_to.empty()) return std::move(hop->response);
        // Checked only after a hop has answered with a redirect, so a sixth request that gets a
        // final answer still succeeds.
        if (redirects == kMaxRedirects) {
            return fail(Error::http(fmt::format("Maximum ({}) redirects followed", kMaxRedirects)));
        }
        // Both this check and same_origin below compare the new location with the URL the caller
        // gave, not with the current hop's URL.
        if (!may_follow_redirect(url, hop->redirect_to)) {
            return fail(Error::http(
                fmt::format("Refusing to follow a redirect from {} to {}", hop_url, hop->redirect_to)));
        }
        // Once the method changes, the body is dropped for every later hop. build_request then
        // sends Content-Length only if the new method is POST or PUT.
        const std::string next_method = method_after_redirect(hop->response.status, hop_method);
        if (next_method != hop_method) body.reset();
        // The session's cookies stay with the server that set them.
        if (hop_headers != &without_cookie && !same_origin(url, hop->redirect_to)) {
            for (const auto& header : headers) {
                if (!equal_ignoring_case(header.first, "Cookie")) without_cookie.push_back(header);
            }
            hop_headers = &without_cookie;
        }
        hop_method = next_method;
        hop_url = std::move(hop->redirect_to);
    }
}

}  // namespace pelbrook::dxtrade
