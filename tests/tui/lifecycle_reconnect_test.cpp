/*
 * Tests how the TUI behaves when its broker link drops or goes stale. The fixture connects to a
 * scripted broker that reports two paper accounts and one AAPL position. Each test then pushes
 * connection-state events through the script's feed and ticks the app until the loop reacts. It
 * checks the header text, the status messages, the key handling and the calls the recording broker
 * saw. Connects and reconnects finish on other threads and only show after a tick, so the tests
 * poll with tick_until instead of ticking once.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tui/recording_broker.hpp"
#include "tests/tui/render_test_support.hpp"
#include "tui/src/input/keys.hpp"
#include "tui/src/loop/run.hpp"
#include "tui/src/session/connect.hpp"
#include "tui/src/trading/commands.hpp"

namespace pelbrook::tui {
namespace {
namespace lifecycle_reconnect {

using namespace std::chrono_literals;
using testing::BrokerScript;
using testing::press;

// Paper-money account with only its id set; SetUp lists A1 before A2, so a reconnect that lands on
// A2 shows the current account was kept, not the first in the list.
Account paper_account(std::string id) {
    Account a;
    a.id = std::move(id);
    a.paper_money = true;
    return a;
}

// Only symbol and quantity are set, so the vector comparisons in the tests match positions on
// these two fields with everything else left at its default.
Position position(std::string symbol, double quantity) {
    Position p;
    p.symbol = std::move(symbol);
    p.quantity = quantity;
    return p;
}

// Exact match on the recorded call text, so the expected string must follow the recording broker's
// format character for character.
bool contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Ticks until `done` holds or a generous deadline passes.
template <typename Done>
bool tick_until(App& app, Done done) {
    // The deadline keeps a hung loop from blocking the suite; callers ASSERT on the false result.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        // Ticks before checking, so each round gives the loop a chance to take in finished
        // background work first.
        tick(app);
        if (done()) return true;
        // A short pause between ticks lets the connect threads progress without a busy spin.
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

class ReconnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // initial_state is what the script answers on every connect, so a test can change it later
        // to tell a fresh fetch from a kept view.
        script->initial_state.accounts = {paper_account("A1"), paper_account("A2")};
        script->initial_state.current_account = paper_account("A2");
        script->initial_state.positions = {position("AAPL", 5)};
        // connect_now finishes the first connect before the test body runs; the ASSERT guarantees
        // each test starts with a live handle.
        testing::connect_now(app);
        ASSERT_NE(app.handle, nullptr);
    }

    void lose_link() {
        ASSERT_TRUE(
            script->feed->push(event::ConnectionState{event::Link::Down, "push channel closed", false}));
        // app.reconnect is set only once a tick has handled the Down event.
        ASSERT_TRUE(tick_until(app, [&] { return app.reconnect.has_value(); }));
    }

    std::string header() {
        // 160 columns is wide enough for the whole RECONNECTING line with its reason; row 0 is the
        // header.
        auto buffer = testing::draw(app, 160, 30);
        return testing::row_text(buffer, 0);
    }

    testing::TempHome home;
    // Shared with the app's connector, so changes to initial_state or connect_error made after
    // SetUp apply to later connect attempts.
    std::shared_ptr<BrokerScript> script = std::make_shared<BrokerScript>();
    App app = testing::app_for(script);
};

TEST_F(ReconnectTest, LostLinkKeepsTheViewStaleRefusesTradingAndReconnectsToTheSameAccount) {
    app.active_symbol = "AAPL";
    lose_link();
    // The handle is dropped, but the last known positions stay on screen.
    EXPECT_EQ(app.handle, nullptr);
    EXPECT_EQ(app.state.positions, std::vector<Position>{position("AAPL", 5)});
    // Attempt 1 with a 1 s wait is the first step of the backoff.
    EXPECT_NE(header().find("RECONNECTING (attempt 1, next try in 1 s) (push channel closed)"),
              std::string::npos)
        << header();
    auto buffer = testing::draw(app, 160, 30);
    const auto aapl = testing::style_of(buffer, "AAPL");
    ASSERT_TRUE(aapl);
    // The kept view is drawn dim to mark it as stale.
    EXPECT_TRUE(term::has(aapl->modifiers, term::Modifier::Dim));

    // Nothing is queued for later: the refusal is the whole answer.
    execute(app, ClosePosition{.position = position("AAPL", 5), .symbol = "AAPL"});
    // The refusal names the time until the next attempt; the same text answers the 'x' key below.
    EXPECT_EQ(app.status, "Not connected — reconnecting in 1 s");
    normal_key(app, press('x'));
    EXPECT_EQ(app.status, "Not connected — reconnecting in 1 s");

    // The second connect reports 7 instead of 5, so the check at the end proves the positions were
    // fetched again.
    script->initial_state.positions = {position("AAPL", 7)};
    // 'c' starts an attempt at once instead of waiting for the backoff timer.
    normal_key(app, press('c'));
    EXPECT_TRUE(app.connecting);
    testing::finish_connect(app);
    testing::settle(app);
    EXPECT_NE(app.handle, nullptr);
    EXPECT_FALSE(app.reconnect.has_value());
    EXPECT_NE(header().find("CONNECTED"), std::string::npos);
    EXPECT_EQ(header().find("RECONNECTING"), std::string::npos);
    ASSERT_TRUE(script->seen_config);
    // seen_config holds the config of the last connect; A2 shows the account that was current
    // before the loss is reused.
    EXPECT_EQ(script->seen_config->account.id, "A2");
    EXPECT_EQ(app.state.positions, std::vector<Position>{position("AAPL", 7)});
    // The active symbol's quotes are subscribed again on the new session.
    EXPECT_TRUE(contains(script->broker->calls(), "subscribe_quotes(AAPL)"));
    // The close refused while disconnected must never reach the broker, not even after
    // reconnecting.
    for (const auto& call : script->broker->calls()) EXPECT_FALSE(call.starts_with("close_position")) << call;
}

TEST_F(ReconnectTest, FailedAttemptsBackOffUntilOneSucceedsByItself) {
    // Every attempt fails while connect_error is set, so the attempt count climbs with no key
    // pressed.
    script->connect_error = Error::config("Connection refused");
    lose_link();
    // Attempt 2 means one timed retry has already failed.
    ASSERT_TRUE(tick_until(app, [&] { return app.reconnect && app.reconnect->backoff.attempts() == 2; }));
    EXPECT_NE(header().find("RECONNECTING (attempt 2"), std::string::npos) << header();
    // With the error cleared, the next timed attempt succeeds by itself.
    script->connect_error.reset();
    ASSERT_TRUE(tick_until(app, [&] { return app.handle != nullptr; }));
    EXPECT_FALSE(app.reconnect.has_value());
    // A successful reconnect also clears the stale flag.
    EXPECT_FALSE(app.stale);
}

TEST_F(ReconnectTest, DisconnectStopsTheBackoffAndNoAttemptFollows) {
    lose_link();
    normal_key(app, press('d'));
    EXPECT_FALSE(app.reconnect.has_value());
    EXPECT_EQ(app.status, "Disconnected");
    EXPECT_NE(header().find("DISCONNECTED"), std::string::npos);
    // 1200 ms is past the 1 s retry wait shown in the header, so a timer still running would start
    // an attempt on the tick below.
    std::this_thread::sleep_for(1200ms);
    tick(app);
    EXPECT_FALSE(app.connecting);
}

TEST_F(ReconnectTest, DisconnectDuringAHangingAttemptLeavesNoThreadBehind) {
    std::promise<void> release;
    auto held = release.get_future().share();
    std::atomic<bool> entered{false};
    // The hook blocks the connect thread inside the broker until release; entered shows the
    // attempt has really begun.
    script->before_answer = [held, &entered] {
        entered = true;
        held.wait();
    };
    lose_link();
    normal_key(app, press('c'));
    ASSERT_TRUE(tick_until(app, [&] { return entered.load(); }));
    // 'd' must return at once even though the attempt is blocked, dropping connect_rx so nothing
    // waits on the thread.
    normal_key(app, press('d'));
    EXPECT_FALSE(app.connecting);
    EXPECT_FALSE(app.connect_rx.has_value());
    // Released only after the disconnect, so the attempt completes with nobody listening.
    release.set_value();
    // The abandoned attempt ends on its own and lets go of the session it built.
    const auto until = std::chrono::steady_clock::now() + 10s;
    // A use count of 1 means only the script still holds the broker, so the abandoned session was
    // destroyed; the loop is bounded at 10 s.
    while (script->broker.use_count() > 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(script->broker.use_count(), 1);
    // A tick after the late completion must not install the abandoned session.
    tick(app);
    EXPECT_EQ(app.handle, nullptr);
}

TEST_F(ReconnectTest, StaleDataPausesTradingUntilTheLinkIsBackAndResubscribes) {
    // Set so the resubscription after the Up event can be checked.
    app.active_symbol = "AAPL";
    ASSERT_TRUE(script->feed->push(
        event::ConnectionState{event::Link::Stale, "TWS lost its link to IB: data stale", false}));
    // Stale keeps the handle but sets app.stale.
    ASSERT_TRUE(tick_until(app, [&] { return app.stale; }));
    EXPECT_NE(header().find("STALE (TWS lost its link to IB: data stale)"), std::string::npos) << header();
    // Trading keys are refused with the stale reason in the status.
    normal_key(app, press('x'));
    EXPECT_EQ(app.status, "Data stale — trading paused: TWS lost its link to IB: data stale");
    ASSERT_TRUE(
        script->feed->push(event::ConnectionState{event::Link::Up, "TWS link restored, data lost", true}));
    ASSERT_TRUE(tick_until(app, [&] { return !app.stale; }));
    // settle lets the posted subscribe run on the worker before the calls are read.
    testing::settle(app);
    EXPECT_TRUE(contains(script->broker->calls(), "subscribe_quotes(AAPL)"));
    EXPECT_NE(header().find("CONNECTED"), std::string::npos);
}

}  // namespace lifecycle_reconnect
}  // namespace
}  // namespace pelbrook::tui
