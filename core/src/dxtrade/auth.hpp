#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/src/dxtrade/http.hpp"
#include "core/src/dxtrade/trace.hpp"
#include "core/src/error.hpp"

namespace pelbrook::dxtrade {

// The session cookies by name: only names and values are kept, a later value replaces an
// earlier one, and nothing ever expires.
class CookieJar {
public:
    // Takes every cookie that the answer's Set-Cookie headers set.
    void merge_from_response(const HttpResponse& response);
    // The text of a Cookie request header holding every cookie ("a=1; b=2").
    std::string to_header_string() const;

    const std::map<std::string, std::string>& entries() const { return entries_; }

private:
    std::map<std::string, std::string> entries_;
};

// The CSRF token of the login page: the first content="..." at or after the first name="csrf";
// empty when the page has none.
std::string extract_csrf_token(std::string_view page);

// Loads the login page and logs in; fills the jar and returns the page's CSRF token.
Result<std::string> login(const HttpClient& client, std::string_view base_url, std::string_view username,
                          std::string_view password, CookieJar& jar);

// Asks the server to make `account_id` the session's current account. A refusal (status 400
// or more) is logged with an "[auth] " line and returned as the Http error.
Result<void> switch_account(const HttpClient& client, std::string_view base_url, std::string_view csrf_token,
                            std::string_view account_id, CookieJar& jar,
                            const Trace& trace = Trace::standard());

}  // namespace pelbrook::dxtrade
