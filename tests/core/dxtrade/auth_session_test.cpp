#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/dxtrade/auth.hpp"
#include "tests/core/dxtrade/handle_test_support.hpp"

namespace pelbrook::dxtrade {
namespace {

using testing::CapturedTrace;
using testing::kUserAgent;
using testing::make_client;
using testing::start_sim;

HttpResponse with_cookies(std::vector<std::string> set_cookies) {
    HttpResponse response;
    response.status = 200;
    response.set_cookies = std::move(set_cookies);
    return response;
}

TEST(CookieJar, MergesNameAndValueOfEverySetCookie) {
    const struct {
        const char* name;
        std::vector<std::string> set_cookies;
        std::map<std::string, std::string> entries;
    } cases[] = {
        {"plain", {"a=1"}, {{"a", "1"}}},
        {"attributes ignored", {"JSESSIONID=abc; Path=/; HttpOnly; Secure"}, {{"JSESSIONID", "abc"}}},
        {"blanks trimmed", {"  name  =  some value ; Path=/"}, {{"name", "some value"}}},
        {"no equals sign skipped", {"bare; Path=/", "b=2"}, {{"b", "2"}}},
        {"later value replaces", {"a=1", "a=2"}, {{"a", "2"}}},
        {"value may hold equals signs", {"t=x=y==; Max-Age=5"}, {{"t", "x=y=="}}},
        {"empty value kept", {"gone=; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}, {{"gone", ""}}},
    };
    for (const auto& c : cases) {
        CookieJar jar;
        jar.merge_from_response(with_cookies(c.set_cookies));
        EXPECT_EQ(jar.entries(), c.entries) << c.name;
    }
}

TEST(CookieJar, HeaderStringJoinsEveryCookie) {
    CookieJar jar;
    EXPECT_EQ(jar.to_header_string(), "");
    jar.merge_from_response(with_cookies({"a=1", "b=two"}));
    jar.merge_from_response(with_cookies({"a=3"}));
    EXPECT_EQ(jar.to_header_string(), "a=3; b=two");
}

TEST(ExtractCsrfToken, TakesTheFirstContentAfterTheName) {
    const struct {
        const char* page;
        const char* token;
    } cases[] = {
        {R"(<meta name="csrf" content="tok-1">)", "tok-1"},
        {R"(<meta content="early" name="csrf"><meta name="x" content="later">)", "later"},
        {R"(<meta name="csrf"><p>text</p><div content="elsewhere">)", "elsewhere"},
        {R"(<meta name="csrf" content="">)", ""},
        {R"(<meta name="csrf">)", ""},
        {R"(<meta name="csrf" content="unterminated)", ""},
        {R"(<meta name="other" content="x">)", ""},
        {R"(<meta name="csrf" content="one"><meta name="csrf" content="two">)", "one"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_csrf_token(c.page), c.token) << c.page;
}

const sim::HeaderList kBrowserIdentity = {
    {"Sec-CH-UA", R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")"},
    {"Sec-CH-UA-Mobile", "?0"},
    {"Sec-CH-UA-Platform", R"("Linux")"},
};

sim::HeaderList concat(std::initializer_list<sim::HeaderList> parts) {
    sim::HeaderList all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(Login, LoadsThePageThenPostsTheCredentialsWithItsCookies) {
    auto sim = start_sim({.tls = std::nullopt, .username = "trader \"one\"", .password = "p@ss;word"});
    ASSERT_TRUE(sim);
    const std::string base = sim->base_url();
    const std::string host = "127.0.0.1:" + std::to_string(sim->port());
    CookieJar jar;
    const auto token = login(make_client(), base, "trader \"one\"", "p@ss;word", jar);
    ASSERT_TRUE(token) << token.error().display();
    EXPECT_EQ(*token, "sim-csrf-4f1c2b");
    EXPECT_EQ(jar.to_header_string(), "DXTFID=sim-browser; JSESSIONID=sim-auth-session");

    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/");
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(
        requests[0].headers,
        concat({{{"Host", host},
                 {"User-Agent", kUserAgent},
                 {"Accept",
                  "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/"
                  "*;q=0.8"},
                 {"Accept-Language", "en-US,en;q=0.9"},
                 {"Accept-Encoding", "gzip, deflate, br, zstd"}},
                kBrowserIdentity,
                {{"Sec-Fetch-Dest", "document"},
                 {"Sec-Fetch-Mode", "navigate"},
                 {"Sec-Fetch-Site", "none"},
                 {"Sec-Fetch-User", "?1"},
                 {"Upgrade-Insecure-Requests", "1"}}}));

    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, "/api/auth/login");
    EXPECT_EQ(requests[1].query, "");
    EXPECT_EQ(requests[1].body, R"({"password":"p@ss;word","username":"trader \"one\""})");
    EXPECT_EQ(requests[1].headers, concat({{{"Host", host},
                                            {"User-Agent", kUserAgent},
                                            {"Content-Type", "application/json; charset=UTF-8"},
                                            {"Accept", "*/*"},
                                            {"Accept-Language", "en-US,en;q=0.9"},
                                            {"Accept-Encoding", "gzip, deflate, br, zstd"},
                                            {"X-Requested-With", "XMLHttpRequest"}},
                                           kBrowserIdentity,
                                           {{"Sec-Fetch-Dest", "empty"},
                                            {"Sec-Fetch-Mode", "cors"},
                                            {"Sec-Fetch-Site", "same-origin"},
                                            {"Origin", base},
                                            {"Referer", base + "/"},
                                            {"Cookie", "DXTFID=sim-browser; JSESSIONID=sim-page-session"},
                                            {"Content-Length", std::to_string(requests[1].body.size())}}}));
}

TEST(Login, APageWithoutTokenLogsInWithAnEmptyToken) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    sim->set_reply("GET", "/", {200, {{"Set-Cookie", "s=1"}}, "<html>no token here</html>"});
    CookieJar jar;
    const auto token = login(make_client(), sim->base_url(), "demo", "demo", jar);
    ASSERT_TRUE(token) << token.error().display();
    EXPECT_EQ(*token, "");
    EXPECT_EQ(sim->requests_to("/api/auth/login").at(0).header("Cookie"), "s=1");
}

TEST(Login, AnythingButSuccessfulTrueIsRefusedWithTheWholeAnswer) {
    const struct {
        const char* answer;
        Error::Kind kind;
        const char* message_start;
    } cases[] = {
        {R"({"loginInfoTO":{"successful":false,"errorMessage":"Invalid credentials"}})", Error::Kind::Login,
         R"(Login failed: {"loginInfoTO":{"errorMessage":"Invalid credentials","successful":false}})"},
        {R"({"loginInfoTO":{"successful":"true"}})", Error::Kind::Login,
         R"(Login failed: {"loginInfoTO":{"successful":"true"}})"},
        {R"({"loginInfoTO":{"successful":1}})", Error::Kind::Login,
         R"(Login failed: {"loginInfoTO":{"successful":1}})"},
        {R"({"loginInfoTO":{}})", Error::Kind::Login, R"(Login failed: {"loginInfoTO":{}})"},
        {R"({"other":true})", Error::Kind::Login, R"(Login failed: {"other":true})"},
        {R"([true])", Error::Kind::Login, R"(Login failed: [true])"},
        {R"(null)", Error::Kind::Login, R"(Login failed: null)"},
        {"<html>maintenance</html>", Error::Kind::Io, "Failed to read JSON: "},
        {"", Error::Kind::Io, "Failed to read JSON: "},
    };
    for (const auto& c : cases) {
        auto sim = start_sim();
        ASSERT_TRUE(sim);
        sim->set_reply("POST", "/api/auth/login", {200, {{"Content-Type", "application/json"}}, c.answer});
        CookieJar jar;
        const auto token = login(make_client(), sim->base_url(), "demo", "demo", jar);
        ASSERT_FALSE(token) << c.answer;
        EXPECT_EQ(token.error().kind(), c.kind) << c.answer;
        if (c.kind == Error::Kind::Login) {
            EXPECT_EQ(token.error().message(), c.message_start);
        } else {
            EXPECT_TRUE(token.error().message().starts_with(c.message_start)) << token.error().message();
        }
    }
}

TEST(Login, AnAnswerNestedBeyondTheLimitIsAClearError) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    const std::string deep = R"({"loginInfoTO":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    sim->set_reply("POST", "/api/auth/login", {200, {{"Content-Type", "application/json"}}, deep});
    CookieJar jar;
    const auto token = login(make_client(), sim->base_url(), "demo", "demo", jar);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().kind(), Error::Kind::Io);
    EXPECT_EQ(token.error().message(), "Failed to read JSON: nesting deeper than 128 levels");
}

TEST(Login, AnErrorStatusOnPageOrLoginIsAnHttpError) {
    for (const char* path : {"/", "/api/auth/login"}) {
        auto sim = start_sim();
        ASSERT_TRUE(sim);
        sim->set_reply(path == std::string("/") ? "GET" : "POST", path, {503, {}, "down for maintenance"});
        CookieJar jar;
        const auto token = login(make_client(), sim->base_url(), "demo", "demo", jar);
        ASSERT_FALSE(token) << path;
        EXPECT_EQ(token.error().kind(), Error::Kind::Http);
        EXPECT_EQ(token.error().message(), "HTTP 503 from " + sim->base_url() +
                                               (path == std::string("/") ? "/" : path) +
                                               ": down for maintenance");
    }
}

TEST(SwitchAccount, PostsTheEncodedAccountWithCsrfTokenAndCookies) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    sim->set_reply("POST", "/api/accounts/switch", {200, {{"Set-Cookie", "acct=B 2; Path=/"}}, "{}"});
    CookieJar jar;
    jar.merge_from_response(with_cookies({"JSESSIONID=s1"}));
    CapturedTrace captured;
    const auto switched =
        switch_account(make_client(), sim->base_url(), "tok", "DEMO 1&x=y", jar, captured.trace(false));
    ASSERT_TRUE(switched) << switched.error().display();
    EXPECT_EQ(jar.to_header_string(), "JSESSIONID=s1; acct=B 2");
    EXPECT_TRUE(captured.lines().empty());

    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/accounts/switch");
    EXPECT_EQ(requests[0].query, "accountId=DEMO%201%26x%3Dy");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[0].headers, concat({{{"Host", "127.0.0.1:" + std::to_string(sim->port())},
                                            {"User-Agent", kUserAgent},
                                            {"Content-Type", "application/json; charset=UTF-8"},
                                            {"Accept", "*/*"},
                                            {"Accept-Language", "en-US,en;q=0.9"},
                                            {"Accept-Encoding", "gzip, deflate, br, zstd"},
                                            {"X-Requested-With", "XMLHttpRequest"},
                                            {"X-CSRF-Token", "tok"}},
                                           kBrowserIdentity,
                                           {{"Sec-Fetch-Dest", "empty"},
                                            {"Sec-Fetch-Mode", "cors"},
                                            {"Sec-Fetch-Site", "same-origin"},
                                            {"Origin", sim->base_url()},
                                            {"Referer", sim->base_url() + "/"},
                                            {"Cookie", "JSESSIONID=s1"},
                                            {"Content-Length", "0"}}}));
}

TEST(SwitchAccount, ARefusalIsLoggedAndReportedAsTheHttpError) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    sim->set_reply("POST", "/api/accounts/switch", {403, {{"Set-Cookie", "seen=1"}}, "not yours"});
    CookieJar jar;
    CapturedTrace captured;
    const auto switched =
        switch_account(make_client(), sim->base_url(), "tok", "LIVE1", jar, captured.trace(false));
    ASSERT_FALSE(switched);
    EXPECT_EQ(switched.error().kind(), Error::Kind::Http);
    EXPECT_EQ(switched.error().message(),
              "HTTP 403 from " + sim->base_url() + "/api/accounts/switch?accountId=LIVE1: not yours");
    EXPECT_EQ(captured.lines(),
              std::vector<std::string>{"[auth] switch_account got 403 for account LIVE1: not yours"});
    EXPECT_EQ(jar.to_header_string(), "seen=1");
}

}  // namespace
}  // namespace pelbrook::dxtrade
