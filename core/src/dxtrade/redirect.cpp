#include "core/src/dxtrade/redirect.hpp"

#include <algorithm>
#include <cctype>

#include "core/src/dxtrade/url.hpp"

namespace pelbrook::dxtrade {

namespace {

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

// An origin with the host in lower case and the port as a plain number, the scheme's default
// filled in; nothing for a URL whose port is unknown.
std::optional<Origin> origin_of(std::string_view text) {
    auto parts = split_url(text);
    if (!parts) return std::nullopt;
    std::ranges::transform(parts->host, parts->host.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (parts->port.empty()) {
        parts->port = default_port(parts->scheme);
        if (parts->port.empty()) return std::nullopt;
    }
    parts->port.erase(0, std::min(parts->port.find_first_not_of('0'), parts->port.size()));
    return Origin{std::move(parts->scheme), std::move(parts->host), std::move(parts->port)};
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
