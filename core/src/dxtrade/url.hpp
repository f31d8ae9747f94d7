#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pelbrook::dxtrade {

// Where an absolute URL points. Both the login's base URL and the push endpoint are read by
// this one rule, so a URL that passes the first check is one the push connection can open.
struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // without IPv6 brackets
    std::string port;    // empty when the URL names none
    std::string target;  // path and query; "/" at least
};

// Splits "scheme://authority[/target]". No "://", user information in the authority, no host,
// an unterminated IPv6 literal or a port outside 1 to 65535 fail with the reason as text.
std::expected<UrlParts, std::string> split_url(std::string_view url);

// The port a scheme (lower case) implies: "80" for http and ws, "443" for https and wss, empty
// for any other.
std::string_view default_port(std::string_view scheme);

// Where a `reference` (a Location header: absolute, scheme-relative "//host/...", an absolute
// or relative path, a query, or nothing for `base` itself) points when read against the
// absolute URL `base`: dot segments resolved, "/" for an empty path, any fragment dropped, as
// a client sends it.
std::string resolve_reference(std::string_view base, std::string_view reference);

}  // namespace pelbrook::dxtrade
