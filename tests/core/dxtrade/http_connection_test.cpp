// The HTTP client against a hand-written peer: answer framing, the kept connection, and servers
// that close it at awkward moments.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/src/dxtrade/http.hpp"
#include "tests/core/dxtrade/handle_test_support.hpp"
#include "tests/core/dxtrade/scripted_peer.hpp"

namespace pelbrook::dxtrade {
namespace {

using testing::make_client;
using testing::ScriptedPeer;

// Drives the HTTP client against ScriptedPeer, which answers each request it reads with the next
// scripted bytes and may close the connection after them. This lets the tests send framings and
// closes that a well-behaved server does not. The tests check how the end of an answer is found
// and which malformed answers become Http errors. They also check when the client reuses its kept
// connection and when it repeats a request after a kept connection dies. ok_answer builds a
// minimal 200 answer delimited by Content-Length, e.g. "two" gives Content-Length: 3.
std::string ok_answer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Chunk sizes are hex, 5 and 6, and join into "hello world". With neither a length nor chunking,
// the body runs until the peer closes. The 100 Continue and its early=1 cookie are dropped, so
// only the final answer's cookie remains, trimmed of its spaces. A 204 carries no body.
TEST(HttpAnswerFraming, ReadsEveryWayAnAnswerCanBeDelimited) {
    const struct {
        const char* name;
        std::string bytes;
        long status;
        std::string body;
        std::vector<std::string> cookies;
    } cases[] = {
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
         200,
         "hello world",
         {}},
        {"until the connection closes", "HTTP/1.1 201 Created\r\n\r\nto the end", 201, "to the end", {}},
        {"after an interim answer",
         "HTTP/1.1 100 Continue\r\nSet-Cookie: early=1\r\n\r\n"
         "HTTP/1.1 200 OK\r\nSet-Cookie:  late=2 \r\nContent-Length: 2\r\n\r\nok",
         200,
         "ok",
         {"late=2"}},
        {"without a body", "HTTP/1.1 204 No Content\r\n\r\n", 204, "", {}},
    };
    for (const auto& c : cases) {
        // Every step here closes after sending, which is what ends the body that is read until
        // close.
        ScriptedPeer peer({{c.bytes, true}});
        const auto answer = make_client().send("GET", peer.url("/"), {}, std::nullopt);
        ASSERT_TRUE(answer) << c.name << ": " << answer.error().display();
        EXPECT_EQ(answer->status, c.status) << c.name;
        EXPECT_EQ(answer->body, c.body) << c.name;
        EXPECT_EQ(answer->set_cookies, c.cookies) << c.name;
    }
}

// Each answer fails while it is read: 3 of 10 promised bytes, a declared length of 100,000,000 the
// client will not take, a reply that is not HTTP, and a chunk size "zz" that is not hex. Every
// message names the address.
TEST(HttpAnswerFraming, ABrokenOrOversizedAnswerIsAnHttpError) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut off before its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
        {"larger than the client takes", "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n"},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n"},
        {"a broken chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n"},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer({{c.bytes, true}});
        const auto answer = make_client().send("GET", peer.url("/"), {}, std::nullopt);
        ASSERT_FALSE(answer) << c.name;
        EXPECT_EQ(answer.error().kind(), Error::Kind::Http) << c.name;
        EXPECT_TRUE(answer.error().message().starts_with("Failed to read the answer from 127.0.0.1 port"))
            << c.name << ": " << answer.error().message();
    }
}

// Both steps leave the connection open, so the connection count reflects only the client. It
// reuses the kept connection, giving 1, unless the first answer says Connection: close or is
// HTTP/1.0, giving 2.
TEST(HttpKeptConnection, ServesTheNextRequestUnlessTheServerSaidItCloses) {
    const struct {
        const char* name;
        std::string first_answer;
        std::size_t connections;
    } cases[] = {
        {"kept alive", ok_answer("one"), 1},
        {"Connection: close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 3\r\n\r\none", 2},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\none", 2},
    };
    for (const auto& c : cases) {
        // The peer itself keeps the connection open: only the client decides.
        ScriptedPeer peer({{c.first_answer, false}, {ok_answer("two"), false}});
        const HttpClient client = make_client();
        ASSERT_TRUE(client.send("GET", peer.url("/1"), {}, std::nullopt)) << c.name;
        const auto second = client.send("POST", peer.url("/2"), {}, "order");
        ASSERT_TRUE(second) << c.name << ": " << second.error().display();
        EXPECT_EQ(second->body, "two") << c.name;
        EXPECT_EQ(peer.connections(), c.connections) << c.name;
        EXPECT_EQ(peer.requests(), (std::vector<std::string>{"GET /1 HTTP/1.1", "POST /2 HTTP/1.1"}))
            << c.name;
    }
}

TEST(HttpKeptConnection, ARequestAfterTheServerClosedTheKeptConnectionGoesOnceOnAFreshOne) {
    ScriptedPeer peer({{ok_answer("one"), true}, {ok_answer("two"), false}});
    const HttpClient client = make_client();
    ASSERT_TRUE(client.send("GET", peer.url("/1"), {}, std::nullopt));
    // The close has reached the client before it sends again: an order never races it.
    for (int waited = 0; peer.closed() == 0 && waited < 500; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(peer.closed(), 1u);
    // The client finds its kept connection closed and opens a fresh one, so the POST is read once,
    // on the second connection.
    const auto second = client.send("POST", peer.url("/2"), {}, "order");
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_EQ(second->body, "two");
    EXPECT_EQ(peer.connections(), 2u);
    EXPECT_EQ(peer.requests(), (std::vector<std::string>{"GET /1 HTTP/1.1", "POST /2 HTTP/1.1"}));
}

// A kept connection the server drops before any byte of the answer looks exactly like one it
// had closed while idle: a request that may be repeated is sent once more, on a fresh connection,
// and only once. A POST (an order) is never sent twice; a fresh connection, or an answer already
// begun, gives the failure too.
TEST(HttpKeptConnection, ResendsOnlyARepeatableRequestWhenAKeptConnectionDiesBeforeAnyAnswer) {
    // hang_up reads a request, sends nothing and closes. Steps go to requests in order across
    // connections: in the first case request 1 gets "one", request 2 gets the hang-up, and its
    // repeat on a fresh connection gets "two", hence 3 request lines.
    const ScriptedPeer::Step hang_up{"", true};
    const struct {
        const char* name;
        const char* method;
        std::vector<ScriptedPeer::Step> steps;
        bool reuse;
        bool succeeds;
        std::size_t requests;
    } cases[] = {
        {"kept connection, then a fresh one answers",
         "GET",
         {{ok_answer("one"), false}, hang_up, {ok_answer("two"), false}},
         true,
         true,
         3},
        {"a cancel is repeated too",
         "DELETE",
         {{ok_answer("one"), false}, hang_up, {ok_answer("two"), false}},
         true,
         true,
         3},
        {"an order is not sent twice",
         "POST",
         {{ok_answer("one"), false}, hang_up, {ok_answer("two"), false}},
         true,
         false,
         2},
        {"kept connection, then a fresh one hangs up too",
         "GET",
         {{ok_answer("one"), false}, hang_up, hang_up},
         true,
         false,
         3},
        {"kept connection, answer begun",
         "GET",
         {{ok_answer("one"), false}, {"HTTP/1.1 200 OK\r\nContent-Len", true}},
         true,
         false,
         2},
        {"fresh connection", "GET", {hang_up, {ok_answer("two"), false}}, false, false, 1},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer(c.steps);
        const HttpClient client = make_client();
        if (c.reuse) {
            ASSERT_TRUE(client.send("GET", peer.url("/1"), {}, std::nullopt)) << c.name;
        }
        // Only the POST carries a body, as an order would.
        const std::optional<std::string_view> body =
            std::string_view(c.method) == "POST" ? std::optional<std::string_view>("order") : std::nullopt;
        const auto answer = client.send(c.method, peer.url("/2"), {}, body);
        EXPECT_EQ(answer.has_value(), c.succeeds) << c.name;
        if (answer) {
            EXPECT_EQ(answer->body, "two") << c.name;
        } else {
            EXPECT_EQ(answer.error().kind(), Error::Kind::Http) << c.name;
        }
        // The request count tells how often the peer saw the request: 3 means one resend, 2 means
        // none, and 1 means a failure on a fresh connection was not retried.
        EXPECT_EQ(peer.requests().size(), c.requests) << c.name;
    }
}

// Going to the second server and back does not reuse the first server's earlier connection: its
// peer counts two connections, and the second server's peer counts one.
TEST(HttpKeptConnection, ARequestToAnotherServerOpensItsOwnConnection) {
    ScriptedPeer first({{ok_answer("one"), false}, {ok_answer("three"), false}});
    ScriptedPeer second({{ok_answer("two"), false}});
    const HttpClient client = make_client();
    EXPECT_EQ(client.send("GET", first.url("/"), {}, std::nullopt).value().body, "one");
    EXPECT_EQ(client.send("GET", second.url("/"), {}, std::nullopt).value().body, "two");
    EXPECT_EQ(client.send("GET", first.url("/"), {}, std::nullopt).value().body, "three");
    EXPECT_EQ(first.connections(), 2u);
    EXPECT_EQ(second.connections(), 1u);
}

}  // namespace
}  // namespace pelbrook::dxtrade
