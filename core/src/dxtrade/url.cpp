#include "core/src/dxtrade/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

namespace pelbrook::dxtrade {

std::expected<UrlParts, std::string> split_url(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::unexpected("URL has no scheme");
    UrlParts parts;
    parts.scheme = std::string(url.substr(0, scheme_end));
    std::ranges::transform(parts.scheme, parts.scheme.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string_view rest = url.substr(scheme_end + 3);
    const auto authority_end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authority_end);
    const std::string_view target = authority_end == std::string_view::npos ? "" : rest.substr(authority_end);
    parts.target = target.starts_with('/') ? std::string(target) : "/" + std::string(target);
    // A login must never reach a host that the authority only seems to name.
    if (authority.find('@') != std::string_view::npos) return std::unexpected("user information in URL");
    std::string_view port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::unexpected("unterminated IPv6 address");
        parts.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return std::unexpected("invalid authority");
        if (!after.empty()) port = after.substr(1);
    } else {
        const auto colon = authority.find(':');
        parts.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    if (parts.host.empty()) return std::unexpected("URL has no host");
    if (!port.empty()) {
        unsigned number = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (ec != std::errc() || end != port.data() + port.size() || number == 0 || number > 65535) {
            return std::unexpected(fmt::format("invalid port \"{}\"", port));
        }
        parts.port = std::string(port);
    }
    return parts;
}

}  // namespace pelbrook::dxtrade
