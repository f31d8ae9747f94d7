/*
 * Logs in to the broker over HTTP and switches the session's account, keeping the session cookies
 * in a CookieJar. login first loads the login page for its cookies and CSRF token. It then posts
 * the credentials as JSON with those cookies and accepts only a reply whose loginInfoTO.successful
 * is true. Cookies from every response go into the caller's jar, which switch_account later reuses
 * together with the token.
 */
#include "core/src/dxtrade/auth.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/src/dxtrade/browser_headers.hpp"
#include "core/src/types.hpp"

namespace pelbrook::dxtrade {

namespace {

std::string_view trim_blanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

void CookieJar::merge_from_response(const HttpResponse& response) {
    for (const std::string& header : response.set_cookies) {
        // Everything after the first ';' (Path, Expires and other attributes) is dropped, and the
        // pair splits at its first '=', so a value may itself hold '='. Example: "sid = a=b;
        // Path=/" stores sid as "a=b".
        const std::string_view pair = std::string_view(header).substr(0, header.find(';'));
        const auto equals = pair.find('=');
        // A header without '=' sets nothing.
        if (equals == std::string_view::npos) continue;
        entries_[std::string(trim_blanks(pair.substr(0, equals)))] =
            std::string(trim_blanks(pair.substr(equals + 1)));
    }
}

std::string CookieJar::to_header_string() const {
    std::string text;
    // Names come out in the map's sorted order, not in the order the server set them.
    for (const auto& [name, value] : entries_) {
        if (!text.empty()) text += "; ";
        text += name;
        text += '=';
        text += value;
    }
    return text;
}

std::string extract_csrf_token(std::string_view page) {
    const auto name = page.find(R"(name="csrf")");
    if (name == std::string_view::npos) return {};
    constexpr std::string_view kContent = R"(content=")";
    // The content attribute is searched only from the name onward. A tag that writes content
    // before name therefore yields a later tag's content, or nothing.
    const auto content = page.find(kContent, name);
    if (content == std::string_view::npos) return {};
    const auto start = content + kContent.size();
    const auto end = page.find('"', start);
    if (end == std::string_view::npos) return {};
    return std::string(page.substr(start, end - start));
}

Result<std::string> login(const HttpClient& client, std::string_view base_url, std::string_view username,
                          std::string_view password, CookieJar& jar) {
    auto page = check_status(client.send(
        "GET", std::string(base_url), browser_headers({.kind = BrowserRequest::Kind::Page}), std::nullopt));
    if (!page) return fail(page.error());
    jar.merge_from_response(*page);
    const auto page_text = body_text(*page);
    if (!page_text) return fail(page_text.error());
    // An empty token is not an error here; it is returned as it is.
    std::string csrf_token = extract_csrf_token(*page_text);

    // Taken after the page's cookies are merged, so cookies from the login reply reach only the
    // jar.
    const std::string cookie = jar.to_header_string();
    // The default json type writes its keys sorted, so "password" precedes "username".
    const nlohmann::json credentials = {{"username", username}, {"password", password}};
    auto answer = check_status(client.send("POST", fmt::format("{}/api/auth/login", base_url),
                                           browser_headers({.base_url = base_url, .cookie = cookie}),
                                           credentials.dump()));
    if (!answer) return fail(answer.error());
    jar.merge_from_response(*answer);
    const auto answer_text = body_text(*answer);
    if (!answer_text) return fail(answer_text.error());

    auto parsed = parse_json_strict(*answer_text);
    if (!parsed) return fail(Error::io(fmt::format("Failed to read JSON: {}", parsed.error().message())));
    nlohmann::json reply = std::move(*parsed);
    // Only a JSON boolean true passes. A string "true", a missing field or a reply that is not an
    // object counts as refused.
    const bool accepted = reply.is_object() && reply.contains("loginInfoTO") &&
                          reply["loginInfoTO"].is_object() && reply["loginInfoTO"].contains("successful") &&
                          reply["loginInfoTO"]["successful"] == nlohmann::json(true);
    if (!accepted) {
        // The replace handler keeps dump from throwing on invalid UTF-8 in the reply.
        return fail(Error::login(fmt::format(
            "Login failed: {}", reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))));
    }
    return csrf_token;
}

Result<void> switch_account(const HttpClient& client, std::string_view base_url, std::string_view csrf_token,
                            std::string_view account_id, CookieJar& jar, const Trace& trace) {
    // The id is percent-encoded for the query string; the request has no body.
    const std::string url =
        fmt::format("{}/api/accounts/switch?accountId={}", base_url, encode_query_value(account_id));
    const std::string cookie = jar.to_header_string();
    // check_status is not applied right away, so the body of a refusal can still be read for the
    // warning.
    auto answer = client.send(
        "POST", url, browser_headers({.base_url = base_url, .cookie = cookie, .csrf_token = csrf_token}),
        std::nullopt);
    if (!answer) return fail(answer.error());
    // Cookies are merged even from a refused answer.
    jar.merge_from_response(*answer);
    if (answer->status >= 400) {
        const auto text = body_text(*answer);
        trace.warning(fmt::format("[auth] switch_account got {} for account {}: {}", answer->status, account_id,
                               text ? *text : std::string()));
        // The failed answer goes through check_status, so the caller gets the same error as for
        // other refused requests.
        return fail(check_status(std::move(answer)).error());
    }
    return {};
}

}  // namespace pelbrook::dxtrade
