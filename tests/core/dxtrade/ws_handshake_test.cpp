/*
 * Tests the push channel handshake. push_url and push_host_header derive the WebSocket URL and
 * Host header from a base URL. handshake connects to the simulator, upgrades the connection and
 * reads the first burst of Atmosphere frames into an AppState and a tracking id. QuietOptions from
 * the shared support code sets how long the handshake waits. Tests with snapshot frames either
 * rely on that window ending or have a second thread close the push channel once it opens. Every
 * failure must come back as a WebSocket error.
 */
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "tests/core/dxtrade/ws_test_support.hpp"

namespace pelbrook::dxtrade {
namespace {

using namespace ws_test;

// The exact query the upgrade must carry, compared byte for byte against the request the simulator
// recorded.
constexpr const char* atmosphere_query =
    "X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript&X-Atmosphere-Transport=websocket"
    "&X-Atmosphere-TrackMessageSize=true&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol="
    "true"
    "&sessionState=dx-new&guest-mode=false";

TEST(PushUrl, SchemeAndHost) {
    struct Case {
        std::string base;
        std::string url_prefix;
        std::string host;
    };
    // http maps to ws and https to wss, a path on the base is kept before /client/connector, and a
    // base without a scheme is used as it is. The Host header is the authority part, keeping an
    // explicit port.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8080", "ws://127.0.0.1:8080/client/connector?", "127.0.0.1:8080"},
        {"https://trade.example.com", "wss://trade.example.com/client/connector?", "trade.example.com"},
        {"https://trade.example.com/dx", "wss://trade.example.com/dx/client/connector?", "trade.example.com"},
        {"trade.example.com/dx", "trade.example.com/dx/client/connector?", "trade.example.com"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(push_url(c.base), c.url_prefix + atmosphere_query) << c.base;
        EXPECT_EQ(push_host_header(c.base), c.host) << c.base;
    }
}

TEST(Handshake, UpgradeRequestHasTheBrowserShapeAndNothingElse) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    QuietOptions quiet(200ms);
    // The cookie string is passed through as a single header value, unchanged.
    auto result = handshake(sim->base_url(), "JSESSIONID=abc; DXTFID=xyz", quiet.options);
    ASSERT_TRUE(result) << result.error().display();

    auto upgrades = sim->requests_to("/client/connector");
    ASSERT_EQ(upgrades.size(), 1u);
    const auto& req = upgrades[0];
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.query, atmosphere_query);
    // Exactly these headers, in this order, may be sent, so any extra or reordered header fails
    // the comparison.
    EXPECT_EQ(req.header_names(),
              (std::vector<std::string>{"Host", "Cookie", "Origin", "Connection", "Upgrade",
                                        "Sec-WebSocket-Version", "Sec-WebSocket-Key"}));
    EXPECT_EQ(req.header("Host"), fmt::format("127.0.0.1:{}", sim->port()));
    EXPECT_EQ(req.header("Cookie"), "JSESSIONID=abc; DXTFID=xyz");
    EXPECT_EQ(req.header("Origin"), sim->base_url());
    EXPECT_EQ(req.header("Connection"), "Upgrade");
    EXPECT_EQ(req.header("Upgrade"), "websocket");
    EXPECT_EQ(req.header("Sec-WebSocket-Version"), "13");
    // Only the length is checked, since the key is random.
    EXPECT_EQ(req.header("Sec-WebSocket-Key")->size(), 24u);  // 16 bytes in Base64
}

TEST(Handshake, FirstBurstBecomesTheInitialState) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    // Three frames: one with only a tracking id, then instruments and accounts, then metrics,
    // positions, orders and a quote for ACC1. Every one of these lands in the returned state.
    sim->set_snapshot({
        sim::atmosphere_frame({}, std::string(tracking_a)),
        sim::atmosphere_frame({instruments_message(), accounts_message("ACC1")}),
        sim::atmosphere_frame({metrics_message("ACC1", 1000.0), positions_message("ACC1"),
                               orders_message("ACC1", "o-1"), quote_message("AAPL", 189.5, 189.7)}),
    });
    QuietOptions quiet(20s, 2s);
    auto result = handshake(sim->base_url(), "a=b", quiet.options);
    ASSERT_TRUE(result) << result.error().display();
    const AppState& state = result->state;
    EXPECT_EQ(result->tracking_id, tracking_a);
    EXPECT_TRUE(state.connected);
    EXPECT_EQ(state.connection_status, "Connected");
    ASSERT_TRUE(state.current_account);
    EXPECT_EQ(state.current_account->id, "ACC1");
    EXPECT_EQ(state.accounts.size(), 2u);
    ASSERT_TRUE(state.metrics);
    EXPECT_EQ(state.metrics->equity, 1000.0);
    ASSERT_EQ(state.positions.size(), 1u);
    EXPECT_EQ(state.positions[0].symbol, "AAPL");
    ASSERT_EQ(state.orders.size(), 1u);
    EXPECT_EQ(state.orders[0].orderId, "o-1");
    EXPECT_EQ(state.orders[0].side, "SELL");
    EXPECT_EQ(state.instruments.size(), 1u);
    ASSERT_TRUE(state.quotes.contains("AAPL"));
    EXPECT_EQ(state.quotes.at("AAPL").ask, 189.7);
}

TEST(Handshake, TrackingIdIsReplacedDuringTheSnapshotButNotDuringTheGrace) {
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        std::string expected;
    };
    // Until accounts arrive, a later tracking id replaces the earlier one. Once accounts are in,
    // only the first tracking id seen counts, whether it came with the accounts or during the
    // grace, and later ones are ignored.
    const std::vector<Case> cases = {
        {"replaced before accounts",
         {sim::atmosphere_frame({}, std::string(tracking_a)),
          sim::atmosphere_frame({}, std::string(tracking_b)),
          sim::atmosphere_frame({accounts_message("ACC1")})},
         tracking_b},
        {"kept during the grace",
         {sim::atmosphere_frame({accounts_message("ACC1")}, std::string(tracking_a)),
          sim::atmosphere_frame({}, std::string(tracking_b))},
         tracking_a},
        {"first one taken during the grace",
         {sim::atmosphere_frame({accounts_message("ACC1")}),
          sim::atmosphere_frame({}, std::string(tracking_b)),
          sim::atmosphere_frame({}, std::string(tracking_a))},
         tracking_b},
    };
    for (const auto& c : cases) {
        auto sim = start_sim();
        ASSERT_TRUE(sim);
        sim->set_snapshot(c.frames);
        // The grace is long enough for every burst frame; the server's close then ends it.
        QuietOptions quiet(20s, 20s);
        // The closer thread waits for the push channel to open and then closes it, which ends the
        // grace. It is joined before the result is returned, so sim outlives the thread.
        auto result = [&] {
            std::thread closer([&] {
                sim->wait_for_push_opened(1, patience);
                sim->close_push();
            });
            auto r = handshake(sim->base_url(), "", quiet.options);
            closer.join();
            return r;
        }();
        ASSERT_TRUE(result) << c.name << ": " << result.error().display();
        EXPECT_EQ(result->tracking_id, c.expected) << c.name;
    }
}

// With no frames at all, the handshake still succeeds once the 600 ms window runs out: connected,
// but with no accounts, no current account and no tracking id.
TEST(Handshake, SilentServerGivesAnEmptyConnectedStateAtTheWindowEnd) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    QuietOptions quiet(600ms);
    auto result = handshake(sim->base_url(), "", quiet.options);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_TRUE(result->state.connected);
    EXPECT_EQ(result->state.connection_status, "Connected");
    EXPECT_TRUE(result->state.accounts.empty());
    EXPECT_FALSE(result->state.current_account);
    EXPECT_EQ(result->tracking_id, "");
}

// A 60 s window would outlast the test, so a result here can only come from the server closing the
// channel. What arrived before the close is kept.
TEST(Handshake, ServerCloseEndsTheSnapshotWithWhatArrived) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    sim->set_snapshot({sim::atmosphere_frame({instruments_message()})});
    QuietOptions quiet(60s);
    std::thread closer([&] {
        sim->wait_for_push_opened(1, patience);
        sim->close_push();
    });
    auto result = handshake(sim->base_url(), "", quiet.options);
    closer.join();
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->state.instruments.size(), 1u);
    EXPECT_TRUE(result->state.connected);
}

TEST(Handshake, FailuresAreWebSocketErrors) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    // A port that was open a moment ago and is closed now.
    std::string closed_base;
    {
        // This simulator is destroyed at the end of the block, leaving its port closed, so the
        // request builds but the connection fails.
        auto gone = start_sim();
        ASSERT_TRUE(gone);
        closed_base = gone->base_url();
    }
    struct Case {
        std::string base;
        std::string message_start;  // empty: any text
    };
    // A bad scheme, a missing host and an out-of-range port fail before any connection, with the
    // build-request prefix. A closed port and a refused upgrade fail later, with any non-empty
    // text.
    const std::vector<Case> cases = {
        {"ftp://127.0.0.1:21", "Failed to build WS request: "},
        {"http://", "Failed to build WS request: "},
        {"http://127.0.0.1:99999", "Failed to build WS request: "},
        {closed_base, ""},
        {sim->base_url() + "/elsewhere", ""},  // the upgrade is refused with 404
    };
    QuietOptions quiet(200ms);
    for (const auto& c : cases) {
        auto result = handshake(c.base, "", quiet.options);
        ASSERT_FALSE(result) << c.base;
        EXPECT_EQ(result.error().kind(), Error::Kind::WebSocket) << c.base;
        EXPECT_TRUE(result.error().message().starts_with(c.message_start)) << result.error().message();
        EXPECT_FALSE(result.error().message().empty());
    }
}

}  // namespace
}  // namespace pelbrook::dxtrade
