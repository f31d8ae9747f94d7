/*
 * Pins the exact stderr lines that AppState::apply writes for each event while debug output is on.
 * Orders and positions that arrive for an account before any Accounts event are held back. When an
 * Accounts event makes that account current, the held items are applied and their count is logged.
 * Values are written as Some(...) or None, and strings are quoted with escapes.
 */
#include "core/src/state.hpp"

#include <gtest/gtest.h>

// This binary runs with PELBROOK_DEBUG set, so the state's diagnostic lines are written.
namespace pelbrook {
namespace {

// Captures stderr around one apply, so each expectation sees only that event's lines.
std::string apply_and_capture(AppState& s, BrokerEvent e) {
    testing::internal::CaptureStderr();
    s.apply(std::move(e));
    return testing::internal::GetCapturedStderr();
}

// Three orders for A1 and one for A2 are held before any accounts arrive; the Accounts event that
// makes A1 current applies only A1's three. Metrics for A2 while A1 is current log only the
// mismatch. Switching to an unknown A9 logs that it was not found, while switching to A2 reports
// metrics_cached=true because A2's metrics arrived earlier. An Idle event writes nothing.
TEST(StateDebugLines, ExactTexts) {
    ASSERT_TRUE(debug_enabled());
    AppState s;
    Order o;
    o.orderId = "1";
    s.apply(event::Orders{"A1", {o, o, o}});
    s.apply(event::Orders{"A2", {o}});

    EXPECT_EQ(apply_and_capture(
                  s, event::Accounts{{Account{.id = "A1"}, Account{.id = "A2"}}, Account{.id = "A1"}}),
              "[state] ACCOUNTS: old_current=None new_current=Some(\"A1\") available=2\n"
              "[state] Account changed \u2014 metrics_cached=false\n"
              "[state] Applying 3 buffered orders for account A1\n");

    AccountMetrics m;
    m.equity = 1.5;
    m.openPl = -2.0;
    EXPECT_EQ(apply_and_capture(s, event::AccountMetrics{"A1", m}),
              "[state] ACCOUNT_METRICS accountId=\"A1\" current=Some(\"A1\") matches=true\n"
              "[state] Metrics values: equity=Some(1.5) bp=None openPl=Some(-2.0) dayRpl=None\n");
    EXPECT_EQ(apply_and_capture(s, event::AccountMetrics{"A2", m}),
              "[state] ACCOUNT_METRICS accountId=\"A2\" current=Some(\"A1\") matches=false\n");

    EXPECT_EQ(apply_and_capture(s, event::AccountSwitched{"A9"}),
              "[state] ACCOUNT_SWITCHED: old=Some(\"A1\") new=A9\n"
              "[state] ACCOUNT_SWITCHED: account A9 not found in accounts list\n");
    EXPECT_EQ(apply_and_capture(s, event::AccountSwitched{"A2"}),
              "[state] ACCOUNT_SWITCHED: old=Some(\"A1\") new=A2\n"
              "[state] Switched to account A2, same=false, metrics_cached=true\n");

    EXPECT_EQ(apply_and_capture(s, event::PriceUpdate{PriceQuote{.bid = 1.0, .symbol = "EURUSD"}}),
              "[state] PRICE_UPDATE symbol=EURUSD bid=Some(1.0) ask=None last=None\n");
    EXPECT_EQ(apply_and_capture(s, event::ShortLocateDestinations{{"A", "B\"C"}}),
              "[state] SHORT_LOCATE_DESTINATIONS: [\"A\", \"B\\\"C\"]\n");
    EXPECT_EQ(
        apply_and_capture(
            s, event::Instruments{{Instrument{
                   .symbol = "X", .additionalFields = std::map<std::string, std::string>{{"k", "v"}}}}}),
        "[state] INSTRUMENT sym=Some(\"X\") additionalFields=Some({\"k\": \"v\"})\n");
    EXPECT_EQ(apply_and_capture(s, event::Idle{}), "");
}

// Positions held for A1 are applied and counted the same way once A1 becomes current.
TEST(StateDebugLines, PositionsPromotion) {
    AppState s;
    s.apply(event::Positions{"A1", {Position{}, Position{}}});
    EXPECT_EQ(apply_and_capture(s, event::Accounts{{Account{.id = "A1"}}, Account{.id = "A1"}}),
              "[state] ACCOUNTS: old_current=None new_current=Some(\"A1\") available=1\n"
              "[state] Account changed \u2014 metrics_cached=false\n"
              "[state] Applying 2 buffered positions for account A1\n");
}

}  // namespace
}  // namespace pelbrook
