#include "core/src/dxtrade/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include <fmt/format.h>

namespace pelbrook::dxtrade {

namespace {

// Whether `text` begins with a scheme ("name:" before any "/", "?" or "#").
bool has_scheme(std::string_view text) {
    // The colon must come before any "/", "?" or "#". In "a/b:c" the colon at 3 follows the slash
    // at 1, so the text is a relative path. When none of those characters is present,
    // find_first_of gives npos, which no colon position exceeds.
    const auto colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon > text.find_first_of("/?#")) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    return std::ranges::all_of(text.substr(0, colon), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

std::string_view without_fragment(std::string_view text) { return text.substr(0, text.find('#')); }

// The path with its "." and ".." segments taken out; `path` starts with "/".
std::string without_dot_segments(std::string_view path) {
    // Each segment between slashes is kept, dropped (".") or pops the kept one before it (".."); a
    // ".." at the root pops nothing. Example: "/a/b/../c" gives segments a, b, .., c, keeps a and
    // c, and yields "/a/c".
    std::vector<std::string_view> kept;
    bool trailing_slash = false;
    for (std::size_t start = 1;;) {
        const auto slash = path.find('/', start);
        const std::string_view segment = path.substr(start, slash - start);
        const bool last = slash == std::string_view::npos;
        if (segment == "." || segment == "..") {
            if (segment == ".." && !kept.empty()) kept.pop_back();
            // A dot segment at the end leaves a trailing "/", so "/a/b/.." becomes "/a/", not
            // "/a", and "/.." becomes "/".
            trailing_slash = last;
        } else {
            kept.push_back(segment);
            trailing_slash = false;
        }
        if (last) break;
        start = slash + 1;
    }
    std::string out;
    for (const auto segment : kept) {
        out += '/';
        out += segment;
    }
    if (out.empty() || trailing_slash) out += '/';
    return out;
}

}  // namespace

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
    // A bracketed IPv6 literal may hold colons, so only what follows "]:" is the port.
    // "[::1]:8443" gives host "::1" and port "8443", while "[::1]x" fails.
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
        // A bare trailing colon, as in "h:", leaves the port empty, which counts as no port.
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    if (parts.host.empty()) return std::unexpected("URL has no host");
    if (!port.empty()) {
        unsigned number = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
        // The whole text must be digits in range: from_chars stops at "x" in "80x", so end falls
        // short. "0" and "70000" fail on the range. The port is stored as written.
        if (ec != std::errc() || end != port.data() + port.size() || number == 0 || number > 65535) {
            return std::unexpected(fmt::format("invalid port \"{}\"", port));
        }
        parts.port = std::string(port);
    }
    return parts;
}

std::string_view default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    return {};
}

std::string resolve_reference(std::string_view base, std::string_view reference) {
    reference = without_fragment(reference);
    // An absolute reference is returned as it stands, with no dot-segment resolution.
    if (has_scheme(reference)) return std::string(reference);
    base = without_fragment(base);
    const auto scheme_end = base.find("://");
    if (scheme_end == std::string_view::npos) return std::string(reference);
    if (reference.starts_with("//")) return fmt::format("{}{}", base.substr(0, scheme_end + 1), reference);
    // The origin is the scheme and authority, up to the first "/" or "?" after "://", or the whole
    // base.
    const auto authority_end = std::min(base.find_first_of("/?", scheme_end + 3), base.size());
    const std::string_view origin = base.substr(0, authority_end);
    std::string_view base_path = base.substr(authority_end);
    const std::string_view base_query = base_path.substr(std::min(base_path.find('?'), base_path.size()));
    base_path = base_path.substr(0, base_path.size() - base_query.size());
    if (base_path.empty()) base_path = "/";

    std::string path_and_query;
    if (reference.empty()) {
        path_and_query = fmt::format("{}{}", base_path, base_query);
    } else if (reference.starts_with('?')) {
        path_and_query = fmt::format("{}{}", base_path, reference);
    } else if (reference.starts_with('/')) {
        path_and_query = reference;
    } else {
        path_and_query = fmt::format("{}{}", base_path.substr(0, base_path.rfind('/') + 1), reference);
    }
    const auto query = std::min(path_and_query.find('?'), path_and_query.size());
    return fmt::format("{}{}{}", origin,
                       without_dot_segments(std::string_view(path_and_query).substr(0, query)),
                       std::string_view(path_and_query).substr(query));
}

}  // namespace pelbrook::dxtrade
