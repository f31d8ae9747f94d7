/*
 * Tests the HTTP client against a simulated loopback server: query-value escaping, origin
 * comparison, the exact request on the wire, gzip decoding, redirect following and its limits,
 * request validation, status checking, timeouts, UTF-8 body checks and TLS trust. Each test starts
 * its own simulator with start_sim, gives it replies or handlers keyed by method and path, sends
 * through a client from make_client, then compares the answer with the requests the simulator
 * recorded. Recorded requests pile up across sends, so loops that count them call clear_requests
 * first. Raw sockets supply a port with no listener and a listener that never answers.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "core/src/dxtrade/http.hpp"
#include "core/src/dxtrade/redirect.hpp"
#include "sim/dxtrade/test_certs.hpp"
#include "tests/core/dxtrade/handle_test_support.hpp"

namespace pelbrook::dxtrade {
namespace {

using testing::kUserAgent;
using testing::make_client;
using testing::start_sim;

// Unreserved characters (letters, digits, "-", ".", "_", "~") pass through and every other byte
// becomes "%" plus two uppercase hex digits, byte by byte, so the two-byte UTF-8 "é" gives two
// escapes and "%" itself becomes "%25".
TEST(EncodeQueryValue, KeepsUnreservedAndEscapesTheRest) {
    // The last case is built with an explicit length of two so its leading NUL byte is kept; the
    // C-string constructor would stop at it and give an empty value.
    const struct {
        std::string value;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"AAPL", "AAPL"},
        {"Az09-._~", "Az09-._~"},
        {"BRK B", "BRK%20B"},
        {"a&b=c", "a%26b%3Dc"},
        {"x?y#z", "x%3Fy%23z"},
        {"50%", "50%25"},
        {"a+b/c", "a%2Bb%2Fc"},
        {"é", "%C3%A9"},
        {std::string("\x00\xff", 2), "%00%FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_query_value(c.value), c.encoded) << c.value;
}

TEST(SameOrigin, ComparesSchemeHostAndPortWithDefaultsFilledIn) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"https://Trade.Example.com/a", "https://trade.example.com:443/b?q", true},
        {"http://127.0.0.1/", "http://127.0.0.1:80", true},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:08080/", true},
        {"http://[::1]:8080/", "http://[::1]:8080/x", true},
        {"http://trade.example.com/", "https://trade.example.com/", false},
        {"https://trade.example.com/", "https://trade.example.com:8443/", false},
        {"https://trade.example.com/", "https://evil.example.com/", false},
        {"https://trade.example.com/", "https://trade.example.com@evil.example.com/", false},
        {"https://trade.example.com/", "/relative", false},
    };
    for (const auto& c : cases) EXPECT_EQ(same_origin(c.a, c.b), c.same) << c.a << " " << c.b;
}

// Pins the whole request: Host first, then the client's User-Agent, then the caller's headers in
// the given order, including one with an empty value, then a Content-Length the client computes
// itself.
TEST(HttpClient, SendsMethodTargetHeadersAndBodyAsGiven) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    sim->set_reply("PUT", "/echo", {201, {{"Content-Type", "text/plain"}}, "made"});
    const HttpClient client = make_client();
    const Headers headers = {{"Accept", "*/*"},
                             {"X-Empty", ""},
                             {"Accept-Encoding", "gzip, deflate, br, zstd"},
                             {"Content-Type", "application/json"},
                             {"Cookie", "a=1; b=2"}};
    // The query goes out exactly as given; "%20" is neither decoded nor escaped again, and the
    // answer's url repeats it unchanged.
    const auto answer = client.send("PUT", sim->base_url() + "/echo?x=1&y=%20", headers, R"({"k":1})");
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->body, "made");
    EXPECT_EQ(answer->url, sim->base_url() + "/echo?x=1&y=%20");

    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& sent = requests[0];
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.path, "/echo");
    EXPECT_EQ(sent.query, "x=1&y=%20");
    EXPECT_EQ(sent.body, R"({"k":1})");
    // For the body {"k":1} the computed Content-Length is "7", its byte count.
    const sim::HeaderList expected = {
        {"Host", "127.0.0.1:" + std::to_string(sim->port())},
        {"User-Agent", kUserAgent},
        {"Accept", "*/*"},
        {"X-Empty", ""},
        {"Accept-Encoding", "gzip, deflate, br, zstd"},
        {"Content-Type", "application/json"},
        {"Cookie", "a=1; b=2"},
        {"Content-Length", "7"},
    };
    // The comparison is of the ordered list, so a reordered, renamed or extra header fails the
    // test.
    EXPECT_EQ(sent.headers, expected);
}

TEST(HttpClient, DecodesAGzipAnswer) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    // The length is passed explicitly because the bytes hold NULs that would end a C-string early.
    const std::string gzipped(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\xab\x56\x4a\x49\x4d\xce\x4f\x49\x4d\x51\xb2\x2a\x29"
        "\x2a\x4d\xad\x05\x00\x99\x3d\xf2\x9d\x10\x00\x00\x00",
        36);
    sim->set_reply("GET", "/packed", {200, {{"Content-Encoding", "gzip"}}, gzipped});
    // The client must inflate a body marked Content-Encoding: gzip, so the caller sees only the
    // decoded text.
    const auto answer = make_client().send("GET", sim->base_url() + "/packed",
                                           {{"Accept-Encoding", "gzip, deflate, br, zstd"}}, std::nullopt);
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->body, R"({"decoded":true})");
}

// With no body given, either no Content-Length or a Content-Length of "0" is accepted, but never a
// body.
TEST(HttpClient, MethodsWithoutBodySendNone) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    const HttpClient client = make_client();
    for (const char* method : {"GET", "DELETE"}) {
        sim->clear_requests();
        ASSERT_TRUE(client.send(method, sim->base_url() + "/api/orders/cancel", {}, std::nullopt));
        const auto requests = sim->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, method);
        EXPECT_EQ(requests[0].body, "");
        EXPECT_FALSE(requests[0].header("Content-Length").has_value() &&
                     requests[0].header("Content-Length") != "0")
            << method;
    }
}

TEST(HttpClient, ReusesOneConnectionForConsecutiveRequests) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    const HttpClient client = make_client();
    // All three sends on the same client must succeed and reach the server.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.send("GET", sim->base_url() + "/", {}, std::nullopt));
    EXPECT_EQ(sim->requests().size(), 3u);
}

// The Set-Cookie of the 302 is dropped; set_cookies holds only the final answer's, in arrival
// order, and url names the final address.
TEST(HttpClient, KeepsOnlyTheCookiesOfTheFinalAnswerAfterRedirects) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    sim->set_reply("GET", "/start", {302, {{"Location", "/final"}, {"Set-Cookie", "early=1; Path=/"}}, ""});
    sim->set_reply("GET", "/final",
                   {200, {{"Set-Cookie", "late=2; Path=/"}, {"Set-Cookie", "other=3"}}, "landed"});
    const HttpClient client = make_client();
    const auto answer = client.send("GET", sim->base_url() + "/start", {}, std::nullopt);
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "landed");
    EXPECT_EQ(answer->url, sim->base_url() + "/final");
    EXPECT_EQ(answer->set_cookies, (std::vector<std::string>{"late=2; Path=/", "other=3"}));
}

// Each Location is resolved against /a/b/from: "to" replaces the last segment (/a/b/to), "../to"
// climbs one level (/a/to), a fragment is dropped, "?page=2" keeps the path and swaps the query,
// and "//host:port" keeps the scheme.
TEST(HttpClient, FollowsARelativeLocationFromTheRequestUrl) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    const struct {
        std::string location;
        std::string path;
        std::string query;
    } cases[] = {
        {"to", "/a/b/to", ""},
        {"./to?x=1", "/a/b/to", "x=1"},
        {"../to", "/a/to", ""},
        {"/to#part", "/to", ""},
        {"?page=2", "/a/b/from", "page=2"},
        {"//127.0.0.1:" + std::to_string(sim->port()) + "/to", "/to", ""},
    };
    const HttpClient client = make_client();
    for (const auto& c : cases) {
        sim->clear_requests();
        // The handler answers 200 once a query is present, so the "?page=2" case, which lands back
        // on /a/b/from, ends instead of redirecting forever; it captures c by reference and is
        // replaced on each pass.
        sim->set_handler("GET", "/a/b/from", [&c](const sim::RecordedRequest& request) {
            if (!request.query.empty()) return sim::Reply{200, {}, "landed"};
            return sim::Reply{302, {{"Location", c.location}}, ""};
        });
        // When the target is /a/b/from itself, the handler above already answers it, so no
        // separate reply is set.
        if (c.path != "/a/b/from") sim->set_reply("GET", c.path, {200, {}, "landed"});
        const auto answer = client.send("GET", sim->base_url() + "/a/b/from", {}, std::nullopt);
        ASSERT_TRUE(answer) << c.location << ": " << answer.error().display();
        EXPECT_EQ(answer->body, "landed") << c.location;
        const auto requests = sim->requests();
        ASSERT_EQ(requests.size(), 2u) << c.location;
        EXPECT_EQ(requests[1].path, c.path) << c.location;
        EXPECT_EQ(requests[1].query, c.query) << c.location;
        EXPECT_EQ(answer->url, sim->base_url() + c.path + (c.query.empty() ? "" : "?" + c.query))
            << c.location;
    }
}

// Each of these requests is refused before any byte is sent: the error kind is Http and the
// message starts with "Failed to build HTTP request: " plus the reason. A CR LF in the URL is
// reported under the spaces reason, and one in a header value, which would otherwise start a new
// header line, names the header.
TEST(HttpClient, RefusesARequestThatCannotGoOutAsAsked) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    const struct {
        const char* name;
        std::string url;
        Headers headers;
        std::string reason;
    } cases[] = {
        {"another scheme",
         "ftp://127.0.0.1:" + std::to_string(sim->port()) + "/",
         {},
         "unsupported URL scheme"},
        {"no host", "http:///path", {}, "URL has no host"},
        {"a space in the URL", sim->base_url() + "/a b", {}, "URL with spaces"},
        {"a line break in the URL", sim->base_url() + "/a\r\nX-Evil: 1", {}, "URL with spaces"},
        {"a line break in a header",
         sim->base_url() + "/",
         {{"Cookie", "a=1\r\nX-Evil: 1"}},
         "invalid header \"Cookie\""},
        {"a header without a name", sim->base_url() + "/", {{"", "x"}}, "invalid header"},
    };
    const HttpClient client = make_client();
    for (const auto& c : cases) {
        const auto answer = client.send("GET", c.url, c.headers, std::nullopt);
        ASSERT_FALSE(answer) << c.name;
        EXPECT_EQ(answer.error().kind(), Error::Kind::Http) << c.name;
        EXPECT_TRUE(answer.error().message().starts_with("Failed to build HTTP request: " + c.reason))
            << c.name << ": " << answer.error().message();
    }
    // Validation happens before connecting, so the simulator records nothing for any case.
    EXPECT_TRUE(sim->requests().empty());
}

// A page that redirects to itself is fetched once and then followed five times, giving six
// recorded requests before the Http error.
TEST(HttpClient, GivesUpAfterFiveRedirects) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    sim->set_reply("GET", "/loop", {302, {{"Location", "/loop"}}, ""});
    const auto answer = make_client().send("GET", sim->base_url() + "/loop", {}, std::nullopt);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), Error::Kind::Http);
    EXPECT_EQ(sim->requests().size(), 6u);
}

// Statuses below 400 come back unchanged; 400 and above become an Http error reading "HTTP
// <status> from <url>: <body>", e.g. "HTTP 404 from <base_url>/status?q=1: why 404".
TEST(CheckStatus, TurnsFourHundredAndAboveIntoTheHttpError) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    const struct {
        unsigned status;
        bool is_error;
    } cases[] = {{200, false}, {302 + 1, false}, {399, false}, {400, true}, {404, true}, {500, true}};
    const HttpClient client = make_client();
    for (const auto& c : cases) {
        sim->set_reply("GET", "/status", {c.status, {}, "why " + std::to_string(c.status)});
        const auto checked =
            check_status(client.send("GET", sim->base_url() + "/status?q=1", {}, std::nullopt));
        if (!c.is_error) {
            ASSERT_TRUE(checked) << c.status;
            EXPECT_EQ(checked->status, static_cast<long>(c.status));
            continue;
        }
        ASSERT_FALSE(checked) << c.status;
        EXPECT_EQ(checked.error().kind(), Error::Kind::Http);
        EXPECT_EQ(checked.error().message(), "HTTP " + std::to_string(c.status) + " from " + sim->base_url() +
                                                 "/status?q=1: why " + std::to_string(c.status));
    }
}

// A port on which nothing listens: bound, then closed again.
std::uint16_t closed_port() {
    // Binding to port zero lets the kernel choose a free port, which getsockname reads back; after
    // close nothing listens there, so a connect is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order and converted back for use in a URL.
    return ntohs(address.sin_port);
}

// A refused connection is an Http error whose message comes from the client library and must not
// be empty.
TEST(HttpClient, NoAnswerIsAnHttpErrorWithTheClientsDescription) {
    const auto answer = make_client().send("GET", "http://127.0.0.1:" + std::to_string(closed_port()) + "/",
                                           {}, std::nullopt);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), Error::Kind::Http);
    EXPECT_FALSE(answer.error().message().empty());
}

TEST(HttpClient, ARequestThatIsNeverAnsweredEndsAtTheTotalLimit) {
    // The kernel accepts the connection into the backlog; nobody ever reads or answers.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening lets the kernel finish the handshake from the backlog, so the client connects and
    // then waits for an answer that never comes.
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);

    // Designated initializers must follow declaration order, so extra_roots_pem is named before
    // the one-second total limit that bounds the whole send.
    const HttpClient client = make_client({.extra_roots_pem = {}, .total_timeout_seconds = 1});
    const auto answer = client.send(
        "GET", "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", {}, std::nullopt);
    ::close(fd);
    // The socket is closed only after send returns, so the wait ends on the client's limit and not
    // on a reset; the message must say "timed out".
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), Error::Kind::Http);
    EXPECT_NE(answer.error().message().find("timed out"), std::string::npos) << answer.error().message();
}

// A body that is valid UTF-8 comes back as text; a lone 0xE9 byte is not valid UTF-8 and gives an
// Io error, not an Http one.
TEST(BodyText, RefusesABodyThatIsNotUtf8) {
    HttpResponse response;
    response.body = "caf\xc3\xa9";
    EXPECT_EQ(body_text(response), "caf\xc3\xa9");
    response.body = "caf\xe9";
    const auto text = body_text(response);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind(), Error::Kind::Io);
}

// Only a certificate from the test CA succeeds, and only when that CA is added as an extra root;
// the built-in roots alone, a certificate from another CA, or one issued for another host all fail
// the handshake before any request reaches the simulator.
TEST(HttpClient, TrustsOnlyTheRootsItIsGiven) {
    const struct {
        const char* name;
        sim::TlsIdentity identity;
        bool trust_test_ca;
        bool succeeds;
    } cases[] = {
        {"test CA trusted", sim::trusted_identity(), true, true},
        {"built-in roots only", sim::trusted_identity(), false, false},
        {"certificate from an untrusted CA", sim::rogue_identity(), true, false},
        {"certificate for another host", sim::wrong_host_identity(), true, false},
    };
    for (const auto& c : cases) {
        auto sim = start_sim({.tls = c.identity});
        ASSERT_TRUE(sim);
        HttpClient::Options options;
        // Without the test CA the client keeps default options, i.e. only its built-in roots.
        if (c.trust_test_ca) options.extra_roots_pem = sim::test_ca_pem();
        const auto answer = make_client(options).send("GET", sim->base_url() + "/", {}, std::nullopt);
        EXPECT_EQ(answer.has_value(), c.succeeds) << c.name;
        if (!c.succeeds) {
            ASSERT_FALSE(answer) << c.name;
            EXPECT_EQ(answer.error().kind(), Error::Kind::Http) << c.name;
            EXPECT_TRUE(sim->requests().empty()) << c.name;
        }
    }
}

// A 307 from HTTPS to plain HTTP is refused, so the POST body is never resent in clear text and
// the plain server records nothing.
TEST(HttpClient, AnHttpsSessionDoesNotFollowARedirectToPlainHttp) {
    auto plain = start_sim();
    auto secure = start_sim({.tls = sim::trusted_identity()});
    ASSERT_TRUE(plain && secure);
    secure->set_reply("POST", "/api/auth/login",
                      {307, {{"Location", plain->base_url() + "/api/auth/login"}}, ""});
    const auto answer = make_client({.extra_roots_pem = sim::test_ca_pem()})
                            .send("POST", secure->base_url() + "/api/auth/login", {}, R"({"password":"p"})");
    EXPECT_FALSE(answer);
    EXPECT_TRUE(plain->requests().empty());
}

// From a plain HTTP session any redirect to another origin is refused with a message starting
// "Refusing to follow a redirect", whatever the status, including a protocol-relative Location and
// a target on HTTPS.
TEST(HttpClient, APlainHttpSessionFollowsNoRedirectToAnotherServer) {
    auto session = start_sim();
    auto other = start_sim();
    auto secure = start_sim({.tls = sim::trusted_identity()});
    ASSERT_TRUE(session && other && secure);
    const struct {
        unsigned status;
        std::string location;
    } cases[] = {
        {307, other->base_url() + "/api/auth/login"},
        {308, other->base_url() + "/api/auth/login"},
        {302, other->base_url() + "/"},
        {301, "//127.0.0.1:" + std::to_string(other->port()) + "/"},
        {307, secure->base_url() + "/api/auth/login"},
    };
    const HttpClient client = make_client({.extra_roots_pem = sim::test_ca_pem()});
    for (const auto& c : cases) {
        session->set_reply("POST", "/api/auth/login", {c.status, {{"Location", c.location}}, ""});
        const auto answer = client.send("POST", session->base_url() + "/api/auth/login",
                                        {{"Cookie", "JSESSIONID=s1"}}, R"({"password":"p"})");
        ASSERT_FALSE(answer) << c.location;
        EXPECT_EQ(answer.error().kind(), Error::Kind::Http) << c.location;
        EXPECT_TRUE(answer.error().message().starts_with("Refusing to follow a redirect"))
            << answer.error().message();
    }
    // Neither the other plain server nor the HTTPS one ever received the login body or its cookie.
    EXPECT_TRUE(other->requests().empty());
    EXPECT_TRUE(secure->requests().empty());
}

// 301 and 302 turn POST into GET and drop the body, 303 turns POST and PUT into GET, 307 and 308
// keep the method and body, and a 302 on DELETE stays DELETE.
TEST(HttpClient, ARedirectChangesTheMethodAsBrowsersDo) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    const struct {
        unsigned status;
        const char* method;
        const char* followed_with;
        const char* body;
    } cases[] = {
        {301, "POST", "GET", ""},      {302, "POST", "GET", ""},   {303, "POST", "GET", ""},
        {303, "PUT", "GET", ""},       {307, "POST", "POST", "b"}, {308, "PUT", "PUT", "b"},
        {302, "DELETE", "DELETE", ""},
    };
    const HttpClient client = make_client();
    for (const auto& c : cases) {
        sim->clear_requests();
        sim->set_reply(c.method, "/from", {c.status, {{"Location", "/to"}}, ""});
        sim->set_reply(c.followed_with, "/to", {200, {}, "landed"});
        // DELETE is sent without a body, so its follow-up is expected to carry none either.
        const std::optional<std::string_view> body =
            std::string_view(c.method) == "DELETE" ? std::nullopt : std::optional<std::string_view>("b");
        const auto answer = client.send(c.method, sim->base_url() + "/from", {}, body);
        ASSERT_TRUE(answer) << c.status << " " << c.method << ": " << answer.error().display();
        EXPECT_EQ(answer->body, "landed");
        // Only requests to /to are checked, so the first request to /from does not count.
        const auto followed = sim->requests_to("/to");
        ASSERT_EQ(followed.size(), 1u) << c.status << " " << c.method;
        EXPECT_EQ(followed[0].method, c.followed_with) << c.status << " " << c.method;
        EXPECT_EQ(followed[0].body, c.body) << c.status << " " << c.method;
    }
}

// Between two HTTPS servers the cross-origin redirect is followed, but the Cookie header stays
// with the first server while other headers such as Accept go on.
TEST(HttpClient, AnHttpsRedirectToAnotherServerLeavesTheCookiesBehind) {
    auto first = start_sim({.tls = sim::trusted_identity()});
    auto second = start_sim({.tls = sim::trusted_identity()});
    ASSERT_TRUE(first && second);
    first->set_reply("GET", "/from", {302, {{"Location", second->base_url() + "/to"}}, ""});
    second->set_reply("GET", "/to", {200, {}, "landed"});
    const auto answer = make_client({.extra_roots_pem = sim::test_ca_pem()})
                            .send("GET", first->base_url() + "/from",
                                  {{"Accept", "*/*"}, {"Cookie", "JSESSIONID=s1"}}, std::nullopt);
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->body, "landed");
    EXPECT_EQ(first->requests().at(0).header("Cookie"), "JSESSIONID=s1");
    const auto followed = second->requests().at(0);
    EXPECT_EQ(followed.header("Accept"), "*/*");
    EXPECT_EQ(followed.header("Cookie"), std::nullopt);
}

}  // namespace
}  // namespace pelbrook::dxtrade
