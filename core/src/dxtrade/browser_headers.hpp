#pragma once

#include <optional>
#include <string_view>

#include "core/src/dxtrade/http.hpp"

namespace pelbrook::dxtrade {

// What a request is to the browser the session looks like.
struct BrowserRequest {
    enum class Kind { Page, Api };
    Kind kind = Kind::Api;
    // The API requests' Origin and Referer, and their cookies; a page request sends neither.
    std::string_view base_url{};
    std::string_view cookie{};
    std::optional<std::string_view> csrf_token{};
    std::optional<std::string_view> tracking_id{};
};

// The headers of one request, in the one order the browser sends them: a page load carries
// the browser identity and navigation metadata; an API call the JSON body type, the identity,
// the CSRF token and tracking id when given, fetch metadata, Origin, Referer and Cookie.
Headers browser_headers(const BrowserRequest& request);

}  // namespace pelbrook::dxtrade
