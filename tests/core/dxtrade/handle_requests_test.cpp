/*
 * Runs DxTradeHandle against a local server that records each request and replies as each test
 * sets, and checks what goes over the wire and how answers come back. The tests cover the sixteen
 * session headers, the exact JSON of an order, reading acknowledgements, request ids, the
 * pre-check sent with each order, query encoding, reading lookup answers, subscriptions and
 * account switching. They also tell three failures apart: a request with no answer, a refusal by
 * HTTP status, and an answer that cannot be read. Only the first of these reports the link lost.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

#include "core/src/dxtrade/handle.hpp"
#include "tests/support/order_requests.hpp"
#include "tests/core/dxtrade/handle_test_support.hpp"

namespace pelbrook::dxtrade {
namespace {

using testing::CapturedTrace;
using testing::kUserAgent;
using testing::make_client;
using testing::start_sim;

// This id goes out in the X-Atmosphere-tracking-id header and ends every order's request id.
constexpr const char* kTracking = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Each test gets its own server and trace capture, so the requests and lines of one test never
// reach another.
struct HandleFixture : ::testing::Test {
    std::unique_ptr<sim::DxTradeSim> sim = start_sim();
    CapturedTrace captured;

    // Defaults are account D1, the fixed tracking id and debug off. Every handle gets the same
    // session cookies and the token tok-9.
    std::unique_ptr<DxTradeHandle> make_handle(std::optional<std::string> account = "D1",
                                               std::string tracking = kTracking, bool debug = false) {
        // A response built by hand carries the two session cookies into the jar through its
        // Set-Cookie values.
        CookieJar jar;
        HttpResponse cookies;
        cookies.set_cookies = {"JSESSIONID=s1", "DXTFID=b2"};
        jar.merge_from_response(cookies);
        // tok-9 becomes the X-CSRF-Token header and the tracking id becomes the tracking-id
        // header, as the header test shows.
        return std::make_unique<DxTradeHandle>(sim->base_url(), "tok-9", std::move(tracking), make_client(),
                                               std::move(jar), std::move(account), captured.trace(debug));
    }

    // Expects exactly one request to path. When there is none it returns an empty record instead
    // of calling front() on an empty list, so the caller's checks fail without crashing the run.
    sim::RecordedRequest only_request(std::string_view path) {
        const auto requests = sim->requests_to(path);
        EXPECT_EQ(requests.size(), 1u) << path;
        return requests.empty() ? sim::RecordedRequest{} : requests.front();
    }
};

TEST_F(HandleFixture, AuthHeadersAreTheSixteenSessionHeadersInOrder) {
    ASSERT_TRUE(sim);
    const auto handle = make_handle();
    // The Cookie value lists DXTFID before JSESSIONID, although JSESSIONID was set first; the
    // expected order follows the names, not the order set.
    const Headers expected = {
        {"Content-Type", "application/json; charset=UTF-8"},
        {"Accept", "*/*"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Accept-Encoding", "gzip, deflate, br, zstd"},
        {"X-Requested-With", "XMLHttpRequest"},
        {"X-CSRF-Token", "tok-9"},
        {"X-Atmosphere-tracking-id", kTracking},
        {"Sec-CH-UA", R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")"},
        {"Sec-CH-UA-Mobile", "?0"},
        {"Sec-CH-UA-Platform", R"("Linux")"},
        {"Sec-Fetch-Dest", "empty"},
        {"Sec-Fetch-Mode", "cors"},
        {"Sec-Fetch-Site", "same-origin"},
        {"Origin", sim->base_url()},
        {"Referer", sim->base_url() + "/"},
        {"Cookie", "DXTFID=b2; JSESSIONID=s1"},
    };
    EXPECT_EQ(handle->auth_headers(), expected);

    // A real request shows that the same headers reach the server in the same order.
    ASSERT_TRUE(handle->cancel_order("D1", "77"));
    // The client puts Host and User-Agent ahead of the session headers.
    sim::HeaderList sent = {{"Host", "127.0.0.1:" + std::to_string(sim->port())}, {"User-Agent", kUserAgent}};
    sent.insert(sent.end(), expected.begin(), expected.end());
    EXPECT_EQ(only_request("/api/orders/cancel").headers, sent);
}

// The order body with the random request id taken out, and the id itself.
std::pair<nlohmann::json, std::string> split_request_id(const std::string& body) {
    // at() throws when requestId is missing, so an order body without one fails the test outright.
    auto value = nlohmann::json::parse(body);
    std::string id = value.at("requestId").get<std::string>();
    value.erase("requestId");
    return {value, id};
}

TEST(OrderBody, WritesSideQuantityAndPriceExactly) {
    using pelbrook::testing::limit;
    using pelbrook::testing::market;
    // CLOSING changes the leg's positionEffect, and "+42" must come out as the number 42.
    OrderRequest closing = market("AAPL", Side::Buy, "1");
    closing.position_effect = "CLOSING";
    closing.instrument_id = "+42";
    OrderRequest negative_instrument = market("AAPL", Side::Buy, "1");
    negative_instrument.instrument_id = "-7";
    OrderRequest market_with_price = market("AAPL", Side::Buy, "1");
    // A market order that carries a limit price; the price must not appear in the body.
    market_with_price.limit_price = pelbrook::testing::decimal("9.5");
    OrderRequest limit_without_price = limit("AAPL", Side::Buy, "1", "1");
    // A limit order with its price removed must leave limitPrice out instead of writing null.
    limit_without_price.limit_price.reset();
    // Bodies are compared as whole strings, so key order and number spelling matter. Keys come out
    // sorted, a SELL's quantity is negative, and a price is written as its shortest decimal, so
    // 1.08560 becomes 1.0856.
    const struct {
        const char* name;
        OrderRequest request;
        const char* body;  // with the request id "R"
    } cases[] = {
        {"buy whole", limit("AAPL", Side::Buy, "3", "101.25"),
         R"({"accountId":"A","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":101.25,"orderSide":"BUY","orderType":"LIMIT","quantity":3,"requestId":"R","timeInForce":"DAY"})"},
        {"a price on the cent grid goes out as written", limit("AAPL", Side::Sell, "1", "99.59"),
         R"({"accountId":"A","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":99.59,"orderSide":"SELL","orderType":"LIMIT","quantity":-1,"requestId":"R","timeInForce":"DAY"})"},
        {"pip prices keep every digit", limit("EURUSD", Side::Buy, "1000", "1.08560", TimeInForce::Gtc),
         R"({"accountId":"A","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"EURUSD"}],"limitPrice":1.0856,"orderSide":"BUY","orderType":"LIMIT","quantity":1000,"requestId":"R","timeInForce":"GTC"})"},
        {"sell fraction", market("AAPL", Side::Sell, "2.5"),
         R"({"accountId":"A","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"SELL","orderType":"MARKET","quantity":-2.5,"requestId":"R","timeInForce":"DAY"})"},
        {"market ignores price", market_with_price,
         R"({"accountId":"A","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"BUY","orderType":"MARKET","quantity":1,"requestId":"R","timeInForce":"DAY"})"},
        {"limit without price", limit_without_price,
         R"({"accountId":"A","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"BUY","orderType":"LIMIT","quantity":1,"requestId":"R","timeInForce":"DAY"})"},
        {"instrument with plus", closing,
         R"({"accountId":"A","directExchange":false,"legs":[{"instrumentId":42,"positionEffect":"CLOSING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"BUY","orderType":"MARKET","quantity":1,"requestId":"R","timeInForce":"DAY"})"},
        {"instrument negative", negative_instrument,
         R"({"accountId":"A","directExchange":false,"legs":[{"instrumentId":-7,"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"BUY","orderType":"MARKET","quantity":1,"requestId":"R","timeInForce":"DAY"})"},
    };
    for (const auto& c : cases) {
        const std::string body = order_body("A", c.request, "R");
        EXPECT_EQ(body, c.body) << c.name;
        // Also checks that the string is valid JSON, not only that it equals the expected text.
        EXPECT_TRUE(nlohmann::json::accept(body)) << c.name;
    }
}

TEST(OrderBody, LeavesOutInstrumentIdsThatAreNotSmallDecimalIntegers) {
    OrderRequest request = pelbrook::testing::market("S", Side::Buy, "1");
    // Only an optional sign followed by decimal digits that fit an int64 is written. Left out are
    // an empty id, trailing letters, a lone sign, a decimal point, a leading space, two signs,
    // hex, and 2^63, one past the largest int64.
    for (const char* id : {"", "12x", "+", "-", "4.0", " 5", "+-5", "0x10", "9223372036854775808"}) {
        request.instrument_id = id;
        const auto body = nlohmann::json::parse(order_body("A", request, "R"));
        EXPECT_FALSE(body["legs"][0].contains("instrumentId")) << id;
    }
    // 2^63 - 1, the largest int64, is still written.
    request.instrument_id = "9223372036854775807";
    const auto largest = nlohmann::json::parse(order_body("A", request, "R"));
    EXPECT_EQ(largest["legs"][0]["instrumentId"], std::numeric_limits<std::int64_t>::max());
}

TEST(OrderAnswer, ReadsTheIdStatusAndReason) {
    // A text or numeric orderId both read as text ("17"), and rejectReason becomes the reason.
    EXPECT_EQ(order_ack(R"({"orderId":"1005","status":"FILLED"})"),
              (OrderAck{.order_id = "1005", .status = "FILLED", .reason = std::nullopt}));
    EXPECT_EQ(order_ack(R"({"orderId":17,"status":"REJECTED","rejectReason":"Insufficient funds"})"),
              (OrderAck{.order_id = "17", .status = "REJECTED", .reason = "Insufficient funds"}));
    // An error answer has no id or status; its description becomes the reason.
    EXPECT_EQ(order_ack(R"({"errorCode":"INVALID_ORDER","description":"Unknown symbol ZZZ"})"),
              (OrderAck{.order_id = std::nullopt, .status = std::nullopt, .reason = "Unknown symbol ZZZ"}));
    // Plain text and JSON nested 100000 levels deep both give an empty acknowledgement, not an
    // error.
    EXPECT_EQ(order_ack("accepted"), OrderAck{});
    EXPECT_EQ(order_ack(std::string(100000, '[')), OrderAck{});
}

TEST(RequestId, IsAFourDigitNumberAndTheSuffix) {
    // The number is four digits, and the bounds below require 1000 to 9999, which rules out a
    // leading zero.
    const std::regex shape(R"(gwt-uid-([0-9]{4})-abc)");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = request_id("abc");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(id, match, shape)) << id;
        const int number = std::stoi(match[1]);
        EXPECT_GE(number, 1000);
        EXPECT_LE(number, 9999);
        seen.insert(id);
    }
    // At least two distinct ids among 200 draws shows that the number varies.
    EXPECT_GT(seen.size(), 1u);
    // An empty suffix still leaves the trailing "-".
    EXPECT_TRUE(request_id("").ends_with("-"));
}

// Waits until `done` holds, at most a few seconds.
template <typename Done>
bool eventually(Done done) {
    // Up to 500 tries 10 ms apart, about five seconds. done is checked once more after the loop,
    // so the last state decides.
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

TEST_F(HandleFixture, PlaceOrderSendsTheOrderWithoutWaitingForItsPreCheck) {
    ASSERT_TRUE(sim);
    // Both endpoints answer 200 here.
    sim->set_reply("POST", "/api/orders/single", {200, {}, R"({"orderId":"O-1","status":"WORKING"})"});
    sim->set_reply("POST", "/api/prospectiveMetrics/orders/single", {200, {}, R"({"margin":1})"});
    const auto handle = make_handle();
    // A second client lets the pre-check run on its own lane, next to the order.
    handle->use_precheck_agent(make_client());
    const auto answer = handle->place_order(pelbrook::testing::limit("AAPL", Side::Buy, "2", "150.5"));
    // place_order returns the order's answer while the pre-check may still be in flight, which is
    // why the test waits below.
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(*answer, (OrderAck{.order_id = "O-1", .status = "WORKING", .reason = std::nullopt}));

    // Waits until both requests have reached the server.
    ASSERT_TRUE(eventually([&] { return sim->requests().size() == 2; }));
    const auto order = only_request("/api/orders/single");
    const auto precheck = only_request("/api/prospectiveMetrics/orders/single");
    // The pre-check carries the same body and headers as the order, request id included.
    EXPECT_EQ(precheck.body, order.body);
    EXPECT_EQ(testing::sent_headers(precheck), testing::sent_headers(order));
    const auto [body, id] = split_request_id(order.body);
    EXPECT_EQ(
        body,
        nlohmann::json::parse(
            R"({"accountId":"D1","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":150.5,"orderSide":"BUY","orderType":"LIMIT","quantity":2,"timeInForce":"DAY"})"));
    // The request id ends with "-" and then the tracking id.
    EXPECT_TRUE(id.ends_with(std::string("-") + kTracking)) << id;

    const std::string base = sim->base_url();
    // Five lines are expected: the payload, the pre-check's POST, the order's POST, its answer,
    // and the pre-check's answer. These [order] lines are written although debug is off.
    ASSERT_TRUE(eventually([&] { return captured.lines().size() >= 5; }));
    const auto lines = captured.lines();
    EXPECT_EQ(lines.at(0), "[order] payload: " + order.body);
    // The pre-check's POST line comes before the order's.
    EXPECT_EQ(lines.at(1), "[order] POST " + base + "/api/prospectiveMetrics/orders/single (pre-check)");
    // The pre-check's answer is written by its own lane, before or after the order's lines.
    const std::string precheck_answer = R"([order] pre-check response: {"margin":1})";
    std::vector<std::string> order_lines;
    std::copy_if(lines.begin() + 2, lines.end(), std::back_inserter(order_lines),
                 [&](const std::string& line) { return line != precheck_answer; });
    EXPECT_EQ(order_lines, (std::vector<std::string>{"[order] POST " + base + "/api/orders/single (order)",
                                                     R"([order] answer: {"orderId":"O-1","status":"WORKING"})"}));
    // The pre-check's answer appears exactly once, wherever it falls.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), precheck_answer), 1);
}

TEST_F(HandleFixture, AFailedPreCheckDoesNotStopTheOrder) {
    ASSERT_TRUE(sim);
    // The pre-check fails with 500, and the order's answer is not JSON.
    sim->set_reply("POST", "/api/prospectiveMetrics/orders/single", {500, {}, "boom"});
    sim->set_reply("POST", "/api/orders/single", {200, {}, "accepted"});
    // No account and an empty tracking id, so accountId goes out as "" and the request id ends in
    // a bare "-".
    const auto handle = make_handle(std::nullopt, "");
    handle->use_precheck_agent(make_client());
    OrderRequest request = pelbrook::testing::market("MSFT", Side::Sell, "1", TimeInForce::Gtc);
    request.instrument_id = "15";
    const auto answer = handle->place_order(request);
    ASSERT_TRUE(answer) << answer.error().display();
    // "accepted" is not JSON, so the acknowledgement is empty, yet the call still succeeds.
    EXPECT_EQ(*answer, OrderAck{});
    const auto order = only_request("/api/orders/single");
    const auto [body, id] = split_request_id(order.body);
    EXPECT_EQ(body["accountId"], "");
    EXPECT_EQ(body["quantity"], -1);
    EXPECT_EQ(body["legs"][0]["instrumentId"], 15);
    EXPECT_TRUE(id.ends_with("-")) << id;
    const std::string failed = "[order] pre-check failed (continuing): HTTP 500 from " + sim->base_url() +
                               "/api/prospectiveMetrics/orders/single: boom";
    // The failure is written by the pre-check's lane, possibly after place_order has returned,
    // which is why the test waits.
    ASSERT_TRUE(eventually([&] {
        const auto lines = captured.lines();
        return std::find(lines.begin(), lines.end(), failed) != lines.end();
    }));
}

// Without use_precheck_agent the pre-check goes out on the same client after the order. Both are
// done when place_order returns, so no wait is needed.
TEST_F(HandleFixture, WithoutASecondConnectionThePreCheckFollowsTheOrder) {
    ASSERT_TRUE(sim);
    const auto handle = make_handle();
    ASSERT_TRUE(handle->place_order(pelbrook::testing::market("AAPL", Side::Buy, "1")));
    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/api/orders/single");
    EXPECT_EQ(requests[1].path, "/api/prospectiveMetrics/orders/single");
}

TEST_F(HandleFixture, ARequestThatGetsNoAnswerIsMarkedSo) {
    // A server that takes the connection and never answers.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // A zeroed address has port 0, so the system picks a free port; getsockname then reads which
    // one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel queues connections after listen, but they are never accepted or answered.
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // A total timeout of one second bounds each request's wait.
    DxTradeHandle handle(base, "t", "", make_client({.extra_roots_pem = "", .total_timeout_seconds = 1}), CookieJar{},
                         "D1", captured.trace(false));
    const auto placed = handle.place_order(pelbrook::testing::market("AAPL", Side::Buy, "1"));
    ASSERT_FALSE(placed);
    // Both calls fail as having no answer, not with an HTTP status.
    EXPECT_TRUE(placed.error().is_no_answer()) << placed.error().display();
    const auto cancelled = handle.cancel_order("D1", "9");
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().is_no_answer());
    ::close(listener);
}

// A request without an answer means the server is out of reach: the link goes Down once, on the
// push stream's channel. A refusal is an answer and says nothing about the link.
TEST_F(HandleFixture, OnlyARequestWithoutAnAnswerReportsTheLinkLost) {
    ASSERT_TRUE(sim);
    auto [refusal_sender, refusal_events] = channel<BrokerEvent>();
    auto answered = make_handle();
    // The handle sends link events to the channel through this LinkReport.
    auto answered_link = std::make_shared<LinkReport>();
    answered_link->attach(refusal_sender);
    answered->report_link_to(answered_link);
    // A 500 is still an answer: the cancel fails, but no event reaches the channel.
    sim->set_reply("DELETE", "/api/orders/cancel", {500, {}, "server error"});
    ASSERT_FALSE(answered->cancel_order("D1", "9"));
    EXPECT_EQ(refusal_events.try_recv().status, RecvStatus::Empty);

    // A port nobody listens on refuses the connection.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 picks a free port, and closing the socket leaves that port with no
    // listener.
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    DxTradeHandle unreachable("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "t", "",
                              make_client(), CookieJar{}, "D1", captured.trace(false));
    auto [sender, events] = channel<BrokerEvent>();
    auto link = std::make_shared<LinkReport>();
    link->attach(std::move(sender));
    unreachable.report_link_to(link);
    // Two requests fail without an answer, yet only one event follows.
    ASSERT_FALSE(unreachable.search_symbol("AAPL"));
    ASSERT_FALSE(unreachable.cancel_order("D1", "9"));
    auto first = events.try_recv();
    ASSERT_EQ(first.status, RecvStatus::Value);
    // The single event is a ConnectionState that reports the link Down.
    const auto* state = std::get_if<event::ConnectionState>(&*first.value);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->link, event::Link::Down);
    EXPECT_TRUE(state->reason.starts_with("request failed: ")) << state->reason;
    // Said once; the report let go of the channel.
    EXPECT_EQ(events.try_recv().status, RecvStatus::Closed);
}

TEST_F(HandleFixture, TwoOrdersCarryDifferentRequestIdsWithTheSameSuffix) {
    ASSERT_TRUE(sim);
    const auto handle = make_handle();
    std::set<std::string> ids;
    // Distinct random numbers from 1000 to 9999 repeat rarely; ten orders make a clash of all of them
    // impossible in practice.
    for (int i = 0; i < 10; ++i) {
        // Each order needs its own request id, and all of them share the tracking id as suffix.
        ASSERT_TRUE(handle->place_order(pelbrook::testing::market("X", Side::Buy, "1")));
    }
    for (const auto& request : sim->requests_to("/api/orders/single")) {
        const auto id = split_request_id(request.body).second;
        EXPECT_TRUE(id.ends_with(std::string("-") + kTracking));
        ids.insert(id);
    }
    // More than one distinct id among ten orders shows that the number changes between orders.
    EXPECT_GT(ids.size(), 1u);
}

TEST_F(HandleFixture, RefusalsCarryTheBrokersWordsNotItsRawAnswer) {
    ASSERT_TRUE(sim);
    const auto handle = make_handle();
    // For an order, a 422 is not a failure: the call succeeds with status REJECTED and the body
    // text as reason.
    sim->set_reply("POST", "/api/orders/single", {422, {}, "rejected: market closed"});
    // A JSON refusal gives its description as the message; a plain-text refusal gives its text.
    sim->set_reply("DELETE", "/api/orders/cancel", {404, {}, R"({"errorCode":"UNKNOWN_ORDER","description":"Unknown order 9"})"});
    sim->set_reply("POST", "/api/positions/close", {400, {}, "bad position"});
    const auto order = handle->place_order(pelbrook::testing::market("A", Side::Buy, "1"));
    ASSERT_TRUE(order);
    // The body is not JSON, so orderId stays empty; REJECTED comes from the refusal, not from the
    // body.
    EXPECT_EQ(*order, (OrderAck{.order_id = std::nullopt, .status = "REJECTED", .reason = "rejected: market closed"}));
    // The cancel and the close run in order while the array is built.
    const struct {
        const char* name;
        Result<std::string> outcome;
        std::string message;
    } cases[] = {
        {"cancel", handle->cancel_order("D1", "9"), "Unknown order 9"},
        {"close", handle->close_position("P1", "A"), "bad position"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.outcome) << c.name;
        // Refusals are Http errors and never count as having no answer.
        EXPECT_EQ(c.outcome.error().kind(), Error::Kind::Http) << c.name;
        EXPECT_EQ(c.outcome.error().message(), c.message) << c.name;
        EXPECT_FALSE(c.outcome.error().is_no_answer()) << c.name;
    }
}

TEST_F(HandleFixture, AnAnswerThatIsNotTextIsAnIoError) {
    ASSERT_TRUE(sim);
    // A 200 whose body is not valid text still fails, as an Io error rather than an Http one.
    sim->set_reply("DELETE", "/api/orders/cancel", {200, {}, "\xff\xfe"});
    const auto answer = make_handle()->cancel_order("D1", "9");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), Error::Kind::Io);
}

TEST_F(HandleFixture, CancelEncodesItsQueryValues) {
    ASSERT_TRUE(sim);
    sim->set_reply("DELETE", "/api/orders/cancel", {200, {}, "cancelled"});
    // Spaces, "&", "/" and "?" in either value must be percent-encoded so they cannot split or end
    // the query.
    const auto answer = make_handle()->cancel_order("D 1&x", "chain/7?");
    ASSERT_TRUE(answer);
    // The answer names the chain id as given, not encoded.
    EXPECT_EQ(*answer, "Cancel requested for chain/7?");
    const auto request = only_request("/api/orders/cancel");
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.query, "accountId=D%201%26x&orderChainId=chain%2F7%3F");
    EXPECT_EQ(request.body, "");
}

TEST_F(HandleFixture, ClosePositionSendsTheKeyAndARandomRequestId) {
    ASSERT_TRUE(sim);
    // "gwt-uid-", four digits, then a version-4 UUID, whose version digit is 4 and whose variant
    // digit is one of 8, 9, a or b.
    const std::regex id_shape(
        R"(gwt-uid-[0-9]{4}-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
    // Runs once with an account and once without; without one, positionKey has no accountId at
    // all.
    for (const std::optional<std::string>& account :
         {std::optional<std::string>("D1"), std::optional<std::string>()}) {
        // Cleared so that only_request sees just this round's close.
        sim->clear_requests();
        sim->set_reply("POST", "/api/positions/close", {200, {}, "closing"});
        // The answer is "Close requested for" followed by the symbol.
        const auto answer = make_handle(account)->close_position("POS-1", "EUR/USD");
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, "Close requested for EUR/USD");
        const auto body = only_request("/api/positions/close").body;
        const auto id_at = body.find("\"requestId\":\"");
        ASSERT_NE(id_at, std::string::npos) << body;
        // Everything before the request id is compared as text, which pins the key order inside
        // positionKey.
        const std::string prefix = body.substr(0, id_at);
        EXPECT_EQ(prefix,
                  account ? R"({"positionKey":{"accountId":"D1","positionCode":"POS-1","symbol":"EUR/USD"},)"
                          : R"({"positionKey":{"positionCode":"POS-1","symbol":"EUR/USD"},)");
        const auto id = nlohmann::json::parse(body)["requestId"].get<std::string>();
        EXPECT_TRUE(std::regex_match(id, id_shape)) << id;
    }
}

TEST_F(HandleFixture, SearchSymbolReadsTheSuggestions) {
    ASSERT_TRUE(sim);
    // Ids that are not text come back as text: 7 as "7", 1.5 as "1.5", true as "true". A null or
    // missing field stays empty, and unknown fields such as extra are ignored. An answer with no
    // suggests field gives an empty list.
    const struct {
        const char* answer;
        std::vector<SymbolSuggest> suggestions;
    } cases[] = {
        {R"({"suggests":[{"id":7,"name":"AAPL","description":"Apple","type":"STOCK","extra":1},{"name":"MSFT"}]})",
         {{"7", "AAPL", "Apple", "STOCK"}, {std::nullopt, "MSFT", std::nullopt, std::nullopt}}},
        {R"({"suggests":[{"id":"x-1","name":null},{"id":null},{"id":1.5},{"id":true}]})",
         {{"x-1", std::nullopt, std::nullopt, std::nullopt},
          {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
          {"1.5", std::nullopt, std::nullopt, std::nullopt},
          {"true", std::nullopt, std::nullopt, std::nullopt}}},
        {R"({})", {}},
        {R"({"suggests":[]})", {}},
    };
    const auto handle = make_handle();
    for (const auto& c : cases) {
        sim->set_reply("GET", "/api/suggest", {200, {}, c.answer});
        const auto found = handle->search_symbol("app");
        ASSERT_TRUE(found) << c.answer << ": " << found.error().display();
        EXPECT_EQ(*found, c.suggestions) << c.answer;
    }
}

TEST_F(HandleFixture, SearchSymbolRefusesAnswersOfTheWrongShape) {
    ASSERT_TRUE(sim);
    const auto handle = make_handle();
    // A null or non-array suggests, a top-level array, a numeric name, a non-object entry and a
    // duplicated key are each refused while reading, as Io errors.
    for (const char* answer :
         {"not json", R"({"suggests":null})", R"({"suggests":{}})", R"([])", R"({"suggests":[{"name":5}]})",
          R"({"suggests":[1]})", R"({"suggests":[],"suggests":[]})"}) {
        sim->set_reply("GET", "/api/suggest", {200, {}, answer});
        const auto found = handle->search_symbol("x");
        ASSERT_FALSE(found) << answer;
        EXPECT_EQ(found.error().kind(), Error::Kind::Io) << answer;
        EXPECT_TRUE(found.error().message().starts_with("Failed to read JSON: ")) << found.error().message();
    }
    // An HTTP 500 fails as an Http error instead.
    sim->set_reply("GET", "/api/suggest", {500, {}, "oops"});
    const auto failed = handle->search_symbol("x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), Error::Kind::Http);
}

template <typename T>
std::optional<Error> error_of(const Result<T>& outcome) {
    if (outcome) return std::nullopt;
    return outcome.error();
}

TEST_F(HandleFixture, LookupAnswersNestedBeyondTheLimitAreAClearError) {
    ASSERT_TRUE(sim);
    const auto handle = make_handle();
    const std::string deep_array = std::string(100000, '[') + std::string(100000, ']');
    const std::string deep_object = [] {
        std::string text;
        for (int i = 0; i < 100000; ++i) text += R"({"a":)";
        return text + "1" + std::string(100000, '}');
    }();
    // Arrays or objects nested 100000 levels deep; both lookups must refuse them with a message
    // naming the limit of 128.
    const struct {
        const char* path;
        std::string answer;
    } cases[] = {
        {"/api/suggest", R"({"suggests":)" + deep_array + "}"},
        {"/api/suggest", deep_object},
        {"/api/instruments/info", R"({"symbol":"AAPL","additionalFields":)" + deep_array + "}"},
        {"/api/instruments/info", deep_object},
    };
    // Each case replaces the reply for its path, and the path decides which call is made.
    for (const auto& c : cases) {
        sim->set_reply("GET", c.path, {200, {}, c.answer});
        const auto error = std::string_view(c.path) == "/api/suggest"
                               ? error_of(handle->search_symbol("x"))
                               : error_of(handle->get_instrument_info("x"));
        ASSERT_TRUE(error) << c.path;
        EXPECT_EQ(error->kind(), Error::Kind::Io) << c.path;
        EXPECT_EQ(error->message(), "Failed to read JSON: nesting deeper than 128 levels") << c.path;
    }
}

TEST_F(HandleFixture, SearchAndInstrumentEncodeTheirQueryValues) {
    ASSERT_TRUE(sim);
    // "BRK B" holds a space that must reach the server encoded.
    sim->set_reply("GET", "/api/instruments/info", {200, {}, R"({"symbol":"BRK B"})"});
    const auto handle = make_handle();
    ASSERT_TRUE(handle->search_symbol("brk b&x=1"));
    ASSERT_TRUE(handle->get_instrument_info("BRK B"));
    // "=" is encoded too, so the text cannot start a second parameter.
    EXPECT_EQ(only_request("/api/suggest").query, "text=brk%20b%26x%3D1");
    const auto info = only_request("/api/instruments/info");
    EXPECT_EQ(info.method, "GET");
    // The instrument request also sends timezoneOffset=-300 and withExDividends=true after the
    // symbol.
    EXPECT_EQ(info.query, "symbol=BRK%20B&timezoneOffset=-300&withExDividends=true");
}

TEST_F(HandleFixture, GetInstrumentInfoReadsTheInstrument) {
    ASSERT_TRUE(sim);
    const auto handle = make_handle();
    // Unknown fields such as "unknown" are ignored.
    sim->set_reply("GET", "/api/instruments/info",
                   {200, {}, R"({"id":"12","symbol":"AAPL","precision":2,"lotSize":1.0,"unknown":[1]})"});
    const auto instrument = handle->get_instrument_info("AAPL");
    ASSERT_TRUE(instrument) << instrument.error().display();
    EXPECT_EQ(instrument->symbol, "AAPL");
    EXPECT_EQ(instrument->precision, 2);
    EXPECT_EQ(instrument->lotSize, 1.0);

    // Text that is not JSON, a text where a number is due, and an array are each refused as Io.
    for (const char* answer : {"<html/>", R"({"precision":"two"})", "[]"}) {
        sim->set_reply("GET", "/api/instruments/info", {200, {}, answer});
        const auto bad = handle->get_instrument_info("AAPL");
        ASSERT_FALSE(bad) << answer;
        EXPECT_EQ(bad.error().kind(), Error::Kind::Io) << answer;
        EXPECT_TRUE(bad.error().message().starts_with("Failed to read JSON: ")) << bad.error().message();
    }
}

TEST_F(HandleFixture, SubscribeQuotesPutsBothSubscriptionsAndAlwaysSucceeds) {
    ASSERT_TRUE(sim);
    // The market-data PUT fails with 500, yet subscribe_quotes succeeds; the failure shows only in
    // the trace.
    sim->set_reply("PUT", "/api/marketdata", {500, {}, "busy"});
    const auto handle = make_handle(std::string("D1"), kTracking, true);
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL", "EUR/USD"}));
    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 2u);
    // The instrument subscription goes first and the market data second, both with the symbols in
    // the order given.
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].path, "/api/instruments/subscribeInstrumentSymbols");
    EXPECT_EQ(requests[0].body, R"({"instruments":["AAPL","EUR/USD"]})");
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].path, "/api/marketdata");
    EXPECT_EQ(requests[1].body, R"({"symbolsToAdd":["AAPL","EUR/USD"],"symbolsToRemove":[]})");
    const std::string base = sim->base_url();
    // With debug on, each PUT is traced with its body, followed by its answer or its failure.
    EXPECT_EQ(
        captured.lines(),
        (std::vector<std::string>{
            "[instruments] PUT " + base +
                R"(/api/instruments/subscribeInstrumentSymbols body={"instruments":["AAPL","EUR/USD"]})",
            "[instruments] subscribe response: {}",
            "[quotes] PUT " + base +
                R"(/api/marketdata body={"symbolsToAdd":["AAPL","EUR/USD"],"symbolsToRemove":[]})",
            "[quotes] marketdata subscribe failed: HTTP 500 from " + base + "/api/marketdata: busy",
        }));
}

TEST_F(HandleFixture, LookupTracesStayQuietWithoutDebug) {
    ASSERT_TRUE(sim);
    const auto handle = make_handle();
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}));
    // With debug off, the subscription and the history request write nothing, unlike order
    // placement.
    ASSERT_TRUE(handle->request_order_history(1, 2));
    EXPECT_TRUE(captured.lines().empty());
}

TEST_F(HandleFixture, RequestOrderHistoryPostsTheWindowAndAlwaysSucceeds) {
    ASSERT_TRUE(sim);
    const auto handle = make_handle(std::string("D1"), kTracking, true);
    // from and to go into the query as given, even a negative value, and the body stays empty.
    ASSERT_TRUE(handle->request_order_history(1765861200000, -5));
    const auto request = only_request("/api/orders/historyToOrders");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.query, "from=1765861200000&to=-5");
    EXPECT_EQ(request.body, "");
    // A 503 is only traced; the call still succeeds.
    sim->set_reply("POST", "/api/orders/historyToOrders", {503, {}, "later"});
    ASSERT_TRUE(handle->request_order_history(1, 2));
    const std::string base = sim->base_url();
    EXPECT_EQ(captured.lines(),
              (std::vector<std::string>{
                  "[orders] POST " + base + "/api/orders/historyToOrders?from=1765861200000&to=-5",
                  "[orders] historyToOrders request accepted",
                  "[orders] POST " + base + "/api/orders/historyToOrders?from=1&to=2",
                  "[orders] historyToOrders failed: HTTP 503 from " + base +
                      "/api/orders/historyToOrders?from=1&to=2: later",
              }));
}

TEST_F(HandleFixture, SwitchAccountChangesTheAccountOnlyWhenTheServerAgrees) {
    ASSERT_TRUE(sim);
    const auto handle = make_handle();
    // The 200 answer sets a cookie, which the jar lists after the session cookies.
    sim->set_reply("POST", "/api/accounts/switch", {200, {{"Set-Cookie", "acct=D2"}}, "{}"});
    ASSERT_TRUE(handle->switch_account("D2"));
    EXPECT_EQ(handle->account_id(), "D2");
    EXPECT_EQ(handle->cookies().to_header_string(), "DXTFID=b2; JSESSIONID=s1; acct=D2");
    // The switch request carries the CSRF token like any other request.
    EXPECT_EQ(only_request("/api/accounts/switch").header("X-CSRF-Token"), "tok-9");

    // A refusal keeps the account and writes the status, the account asked for and the body to the
    // trace.
    sim->set_reply("POST", "/api/accounts/switch", {403, {}, "live account"});
    const auto refused = handle->switch_account("LIVE");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Error::Kind::Http);
    EXPECT_EQ(handle->account_id(), "D2");
    EXPECT_EQ(captured.lines().back(), "[auth] switch_account got 403 for account LIVE: live account");

    // Later requests carry the cookies the switch brought.
    ASSERT_TRUE(handle->cancel_order("D2", "1"));
    // The acct cookie from the switch reaches the next request.
    EXPECT_EQ(only_request("/api/orders/cancel").header("Cookie"), "DXTFID=b2; JSESSIONID=s1; acct=D2");
}

TEST_F(HandleFixture, SwitchAccountWithoutAnswerKeepsTheAccount) {
    ASSERT_TRUE(sim);
    auto handle = std::make_unique<DxTradeHandle>("http://127.0.0.1:1", "t", "", make_client(), CookieJar{},
                                                  std::optional<std::string>("D1"), captured.trace(false));
    const auto refused = handle->switch_account("D2");
    ASSERT_FALSE(refused);
    // The switch gets no answer here, yet the error's kind is Http, and the account stays D1.
    EXPECT_EQ(refused.error().kind(), Error::Kind::Http);
    EXPECT_EQ(handle->account_id(), "D1");
}

TEST_F(HandleFixture, DefaultsAndName) {
    ASSERT_TRUE(sim);
    const auto handle = make_handle();
    EXPECT_EQ(handle->broker_name(), "dxtrade");
    // Positions and orders come back as empty lists, and neither they nor disconnect send
    // anything, as the empty request log shows.
    EXPECT_EQ(handle->get_positions(), Result<std::vector<Position>>(std::vector<Position>{}));
    EXPECT_EQ(handle->get_orders(), Result<std::vector<Order>>(std::vector<Order>{}));
    handle->disconnect();
    EXPECT_TRUE(sim->requests().empty());
}

}  // namespace
}  // namespace pelbrook::dxtrade
