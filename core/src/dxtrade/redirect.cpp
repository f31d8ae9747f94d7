#include "core/src/dxtrade/redirect.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace pelbrook::dxtrade {

namespace {

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart what, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(url, what, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Read by curl's own URL parser, so the policy judges a redirect target as curl reads it.
std::optional<Origin> origin_of(std::string_view text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto scheme = url_part(url.get(), CURLUPART_SCHEME, 0);
    auto host = url_part(url.get(), CURLUPART_HOST, 0);
    auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return Origin{std::move(*scheme), std::move(*host), std::move(*port)};
}

}  // namespace

bool same_origin(std::string_view a, std::string_view b) {
    const auto first = origin_of(a);
    return first && first == origin_of(b);
}

bool may_follow_redirect(std::string_view first, std::string_view next) {
    const auto from = origin_of(first);
    const auto to = origin_of(next);
    if (!from || !to) return false;
    if (from->scheme == "https") return to->scheme == "https";
    return from == to;
}

std::string method_after_redirect(long status, std::string_view method) {
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) return "GET";
    return std::string(method);
}

}  // namespace pelbrook::dxtrade
