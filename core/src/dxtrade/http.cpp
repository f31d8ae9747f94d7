#include "core/src/dxtrade/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include <fmt/format.h>

#include "core/src/diagnostics.hpp"
#include "core/src/dxtrade/redirect.hpp"
#include "core/src/dxtrade/roots.hpp"

namespace pelbrook::dxtrade {

namespace {

constexpr int kMaxRedirects = 5;

constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 "
    "Safari/537.36";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Collects the headers of the final answer: a new status line starts a new answer (a redirect
// or an interim 100 Continue), so only the last answer's cookies remain.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    const size_t length = size * count;
    auto* response = static_cast<HttpResponse*>(user);
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        response->set_cookies.clear();
    } else if (starts_with_ignoring_case(line, "set-cookie:")) {
        response->set_cookies.emplace_back(trim(line.substr(11)));
    }
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

}  // namespace

Result<std::string> body_text(const HttpResponse& response) {
    if (!is_valid_utf8(response.body)) {
        return fail(Error::io("Failed to read response body: stream did not contain valid UTF-8"));
    }
    return response.body;
}

Result<HttpResponse> check_status(Result<HttpResponse> outcome) {
    if (!outcome || outcome->status < 400) return outcome;
    const auto text = body_text(*outcome);
    return fail(Error::http(
        fmt::format("HTTP {} from {}: {}", outcome->status, outcome->url, text ? *text : std::string())));
}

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

struct HttpClient::Impl {
    // One request and its answer; `redirect_to` is where a redirect answer points, if anywhere.
    struct Hop {
        HttpResponse response;
        std::string redirect_to;
    };

    Options options;
    std::string trusted_roots_pem;
    mutable std::mutex mutex;
    CURL* curl = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};

    ~Impl() {
        if (curl) curl_easy_cleanup(curl);
    }

    Result<Hop> perform(std::string_view method, const std::string& url, const Headers& headers,
                        std::optional<std::string_view> body);
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::create() { return create(Options{}); }

Result<HttpClient> HttpClient::create(Options options) {
    init_curl_once();
    auto impl = std::make_unique<Impl>();
    impl->curl = curl_easy_init();
    if (!impl->curl) return fail(Error::http("Failed to create the HTTP client"));
    impl->trusted_roots_pem = std::string(embedded_root_certificates());
    if (!options.extra_roots_pem.empty()) impl->trusted_roots_pem += "\n" + options.extra_roots_pem;
    impl->options = std::move(options);
    return HttpClient(std::move(impl));
}

Result<HttpClient::Impl::Hop> HttpClient::Impl::perform(std::string_view method, const std::string& url,
                                                        const Headers& headers,
                                                        std::optional<std::string_view> body) {
    // A reset keeps the open connections, so the next request reuses them. Resetting again on
    // the way out leaves the handle holding no pointer into this call's locals.
    curl_easy_reset(curl);
    struct ResetOnExit {
        CURL* curl;
        ~ResetOnExit() { curl_easy_reset(curl); }
    } reset_on_exit{curl};

    Slist header_list;
    for (const auto& [name, value] : headers) {
        // "Name;" is curl's way to send a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
        if (!grown) return fail(Error::http("Failed to build the request headers"));
        header_list.release();
        header_list.reset(grown);
    }
    // curl would otherwise ask a large upload to wait for 100 Continue.
    curl_slist* grown = curl_slist_append(header_list.get(), "Expect:");
    if (!grown) return fail(Error::http("Failed to build the request headers"));
    header_list.release();
    header_list.reset(grown);

    const std::string method_text(method);
    curl_blob roots{};
    roots.data = trusted_roots_pem.data();
    roots.len = trusted_roots_pem.size();
    roots.flags = CURL_BLOB_NOCOPY;

    Hop hop;
    HttpResponse& response = hop.response;
    error_buffer[0] = '\0';

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by send(), which judges each target before anything goes there.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.total_timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Only the roots handed over here are trusted; the system store is never consulted.
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);

    if (method_text == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_text.c_str());
        if (body || method_text == "POST" || method_text == "PUT") {
            const std::string_view payload = body.value_or(std::string_view());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
            curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, std::string(payload).c_str());
        }
    }

    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        const std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
        return fail(Error::http(detail));
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    char* final_url = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &final_url);
    response.url = final_url ? final_url : url;
    char* redirect_url = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect_url);
    if (response.status >= 300 && response.status < 400 && redirect_url) hop.redirect_to = redirect_url;
    return hop;
}

Result<HttpResponse> HttpClient::send(std::string_view method, const std::string& url, const Headers& headers,
                                      std::optional<std::string_view> body) const {
    std::lock_guard lock(impl_->mutex);
    std::string hop_method(method);
    std::string hop_url = url;
    const Headers* hop_headers = &headers;
    Headers without_cookie;
    for (int redirects = 0;; ++redirects) {
        auto hop = impl_->perform(hop_method, hop_url, *hop_headers, body);
        if (!hop) return fail(hop.error());
        if (hop->redirect_to.empty()) return std::move(hop->response);
        if (redirects == kMaxRedirects) {
            return fail(Error::http(fmt::format("Maximum ({}) redirects followed", kMaxRedirects)));
        }
        if (!may_follow_redirect(url, hop->redirect_to)) {
            return fail(Error::http(
                fmt::format("Refusing to follow a redirect from {} to {}", hop_url, hop->redirect_to)));
        }
        const std::string next_method = method_after_redirect(hop->response.status, hop_method);
        if (next_method != hop_method) body.reset();
        // The session's cookies stay with the server that set them.
        if (hop_headers != &without_cookie && !same_origin(url, hop->redirect_to)) {
            for (const auto& header : headers) {
                const bool cookie =
                    header.first.size() == 6 && starts_with_ignoring_case(header.first, "cookie");
                if (!cookie) without_cookie.push_back(header);
            }
            hop_headers = &without_cookie;
        }
        hop_method = next_method;
        hop_url = std::move(hop->redirect_to);
    }
}

}  // namespace pelbrook::dxtrade
