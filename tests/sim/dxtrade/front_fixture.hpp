/*
 * FrontFixture gives each test a fresh demo market behind a DXtrade front, and points the real
 * connector at it with short timings. connect() opens a session, seeds `state` from its snapshot,
 * and starts the streamer. await() then pumps pushed events into `state` until a condition holds.
 * position() and order() look records up in that state. TearDown disconnects first, then drops the
 * receiver, the handle and finally the front, so the server outlives the client using it.
 */
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/src/dxtrade/connector.hpp"
#include "core/src/state.hpp"
#include "sim/dxtrade/market_front.hpp"
#include "sim/market/market.hpp"

namespace pelbrook::sim::testing {

using namespace std::chrono_literals;

// A generous bound for waits on the server: reached only when something is broken.
constexpr auto patience = std::chrono::seconds(20);

// The demo market behind its DXtrade front, and the real connector's session against it.
struct FrontFixture : ::testing::Test {
    std::shared_ptr<market::Market> market = market::Market::demo(1);
    std::unique_ptr<DxTradeMarketFront> front;
    std::ostringstream trace;
    dxtrade::ConnectOptions options;
    Config config;
    AppState state;
    std::shared_ptr<BrokerHandle> handle;
    // Empty until connect() starts the streamer. await() dereferences it, so it must only be used
    // after connect().
    std::optional<EventReceiver> events;

    void SetUp() override {
        DxTradeSimOptions server;
        // Each login gets its own session on the server, which lets two connector sessions hold
        // different selected accounts.
        server.session_per_login = true;
        auto started = DxTradeMarketFront::start(market, server);
        ASSERT_TRUE(started) << started.error().display();
        front = std::move(*started);
        options.credentials = []() -> Result<Credentials> { return Credentials{"demo", "demo"}; };
        // Short timings keep connects and switches quick against the local front. Trace output
        // goes into `trace` instead of being printed.
        options.push.timings.handshake_read_timeout = 200ms;
        options.push.timings.snapshot_window = 3s;
        options.push.timings.accounts_grace = 300ms;
        options.push.trace = dxtrade::Trace{false, &trace};
        options.switch_settle = 10ms;
        config.broker.base_url = front->base_url();
    }

    void TearDown() override {
        // The connector is stopped before the receiver and the front go away, so it does not keep
        // talking to a server that is gone.
        if (handle) handle->disconnect();
        events.reset();
        handle.reset();
        front.reset();
    }

    Result<BrokerSession> open_session() { return dxtrade::connect(config, options); }

    // Connects and starts the stream, as the front end does.
    void connect() {
        auto session = open_session();
        ASSERT_TRUE(session) << session.error().display();
        // The snapshot state becomes the starting point, and pushed events are applied on top of
        // it by await().
        state = std::move(session->state);
        handle = session->handle;
        auto receiver = start_streamer(std::move(session->streamer));
        ASSERT_TRUE(receiver) << receiver.error().display();
        events.emplace(std::move(*receiver));
    }

    // Applies pushed events until `done` holds of the state; false when it never does.
    bool await(const std::function<bool(const AppState&)>& done) {
        // The condition is tested before any read, so one that already holds returns at once. Each
        // recv_for waits at most 100 ms, so the deadline is checked about that often.
        auto until = std::chrono::steady_clock::now() + patience;
        while (!done(state)) {
            if (std::chrono::steady_clock::now() > until) return false;
            auto next = events->recv_for(100ms);
            if (next.value) state.apply(std::move(*next.value));
        }
        return true;
    }

    // The returned pointer points into `state.positions` and is invalidated by the next apply. A
    // position with no symbol never matches.
    const Position* position(const std::string& symbol) const {
        for (const auto& p : state.positions) {
            if (p.symbol == symbol) return &p;
        }
        return nullptr;
    }

    const Order* order(const std::string& id) const {
        for (const auto& o : state.orders) {
            if (o.orderId == id) return &o;
        }
        return nullptr;
    }
};

}  // namespace pelbrook::sim::testing
