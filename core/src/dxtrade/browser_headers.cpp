/*
 * Builds the header list that makes each request look like a browser's: either a page load or an
 * API call made from that page. Headers are appended in a fixed order, and the list keeps that
 * order; the fixed values are the constants below.
 */
#include "core/src/dxtrade/browser_headers.hpp"

#include <string>

namespace pelbrook::dxtrade {

namespace {

constexpr std::string_view kAcceptPage =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8";
constexpr std::string_view kAcceptApi = "*/*";
constexpr std::string_view kAcceptLanguage = "en-US,en;q=0.9";
constexpr std::string_view kAcceptEncoding = "gzip, deflate, br, zstd";
constexpr std::string_view kSecChUa = R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";
constexpr std::string_view kSecChUaMobile = "?0";
constexpr std::string_view kSecChUaPlatform = R"("Linux")";
constexpr std::string_view kRequestedWith = "XMLHttpRequest";
constexpr std::string_view kContentTypeJson = "application/json; charset=UTF-8";

}  // namespace

Headers browser_headers(const BrowserRequest& request) {
    const bool page = request.kind == BrowserRequest::Kind::Page;
    Headers headers;
    const auto add = [&headers](std::string_view name, std::string_view value) {
        headers.emplace_back(std::string(name), std::string(value));
    };
    // Only API calls declare a JSON body; page loads send no Content-Type.
    if (!page) add("Content-Type", kContentTypeJson);
    add("Accept", page ? kAcceptPage : kAcceptApi);
    add("Accept-Language", kAcceptLanguage);
    add("Accept-Encoding", kAcceptEncoding);
    if (!page) {
        add("X-Requested-With", kRequestedWith);
        // Optional headers are left out entirely when unset, rather than sent empty.
        if (request.csrf_token) add("X-CSRF-Token", *request.csrf_token);
        if (request.tracking_id) add("X-Atmosphere-tracking-id", *request.tracking_id);
    }
    add("Sec-CH-UA", kSecChUa);
    add("Sec-CH-UA-Mobile", kSecChUaMobile);
    add("Sec-CH-UA-Platform", kSecChUaPlatform);
    if (page) {
        add("Sec-Fetch-Dest", "document");
        add("Sec-Fetch-Mode", "navigate");
        add("Sec-Fetch-Site", "none");
        add("Sec-Fetch-User", "?1");
        add("Upgrade-Insecure-Requests", "1");
        // A page request returns here, so it never carries Origin, Referer or Cookie.
        return headers;
    }
    add("Sec-Fetch-Dest", "empty");
    add("Sec-Fetch-Mode", "cors");
    add("Sec-Fetch-Site", "same-origin");
    add("Origin", request.base_url);
    add("Referer", std::string(request.base_url) + "/");
    // Added even when the cookie text is empty.
    add("Cookie", request.cookie);
    return headers;
}

}  // namespace pelbrook::dxtrade
