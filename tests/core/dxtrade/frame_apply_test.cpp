/*
 * Feeds push frames through an AtmosphereFramer and apply_message, then checks the AppState that
 * results. Orders and positions that arrive before the account list are held, then kept only for
 * the current account. Quotes and trades merge per symbol. A malformed body changes nothing, while
 * an unreadable entry drops only itself. An account switch brings up the cached metrics of the new
 * account.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/dxtrade/decoding.hpp"
#include "core/src/dxtrade/framing.hpp"
#include "tests/core/dxtrade/decode_test_support.hpp"
#include "tests/core/dxtrade/frame_test_support.hpp"

namespace pelbrook::dxtrade {
namespace {

using testing::framed;
using testing::TraceLog;

// Builds a state from push frames the way the connect does: frame by frame, message by message.
AppState state_from(const std::vector<std::string>& frames) {
    TraceLog log;
    Trace quiet = log.trace();
    // With debug off no trace lines are built, so the log stays empty and only the state is
    // compared.
    quiet.debug = false;
    AtmosphereFramer framer(quiet);
    AppState state = AppState::new_state();
    for (const auto& text : frames) {
        // One feed can yield several messages. Each is moved into the state in order, because a
        // later message can act on an earlier one, as ACCOUNTS does on the orders held before it.
        for (auto& message : framer.feed(text).messages) apply_message(state, std::move(message), quiet);
    }
    return state;
}

// Current account A1 is a paper account; A2 is the second of the two available accounts.
const std::string kAccounts =
    framed(R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":"A1","paperMoney":true},)"
           R"("availableAccounts":[{"id":"A1","paperMoney":true},{"id":"A2","paperMoney":false}]}})");

TEST(ApplyMessage, BurstBeforeTheAccountsIsKeptForTheCurrentAccount) {
    // The second feed holds two frames in one WebSocket message: an order for A1 and one for A2.
    // Only A1's order remains once ACCOUNTS names A1 current. Its quantity -2 reads as SELL and
    // its numeric id 9 as "9". The position's instrumentId 1234 finds EURUSD through the
    // INSTRUMENTS list sent first.
    const AppState state = state_from({
        framed(R"({"type":"INSTRUMENTS","body":[{"id":1234,"symbol":"EURUSD"}]})"),
        framed(
            R"({"type":"ORDERS","accountId":"A1","body":[{"orderId":9,"quantity":-2,"instruments":{"EURUSD":{}}}]})") +
            framed(R"({"type":"ORDERS","accountId":"A2","body":[{"orderId":8}]})"),
        framed(
            R"({"type":"POSITIONS","accountId":"A1","body":[{"uid":"p1","positionKey":{"instrumentId":1234},"quantity":-2}]})"),
        kAccounts,
    });
    ASSERT_TRUE(state.current_account);
    EXPECT_EQ(state.current_account->id, "A1");
    EXPECT_EQ(state.current_account->paper_money, true);
    ASSERT_EQ(state.accounts.size(), 2u);
    EXPECT_EQ(state.accounts[1].id, "A2");
    ASSERT_EQ(state.orders.size(), 1u);
    EXPECT_EQ(state.orders[0].orderId, "9");
    EXPECT_EQ(state.orders[0].account, "A1");
    EXPECT_EQ(state.orders[0].side, "SELL");
    EXPECT_EQ(state.orders[0].instrument, "EURUSD");
    ASSERT_EQ(state.positions.size(), 1u);
    EXPECT_EQ(state.positions[0].symbol, "EURUSD");
    // Once the accounts are known, nothing stays held.
    EXPECT_TRUE(state.pending_orders.empty());
    EXPECT_TRUE(state.pending_positions.empty());
}

TEST(ApplyMessage, QuotesAndTradesMergePerSymbol) {
    const AppState state = state_from({
        kAccounts,
        framed(
            R"({"type":"QUOTE","body":[{"symbol":"EURUSD","bid":1.1,"ask":1.2,"markPrice":1.15,"date":5}]})"),
        framed(R"({"type":"TRADE","body":[{"symbol":"EURUSD","last":1.16,"time":6}]})"),
    });
    // The expected quote takes bid 1.1 and ask 1.2 from QUOTE, and last 1.16 and time 6 from the
    // later TRADE; time 6 replaces the quote's date 5.
    ASSERT_EQ(state.quotes.count("EURUSD"), 1u);
    EXPECT_EQ(state.quotes.at("EURUSD"), (PriceQuote{1.1, 1.2, 1.16, 6, "EURUSD"}));
}

TEST(ApplyMessage, MalformedBodiesLeaveTheStateAsItWas) {
    // Each good frame sets one part of the state; the bad frames appended after them each try to
    // overwrite one of those parts.
    const std::vector<std::string> good = {
        kAccounts,
        framed(R"({"type":"ORDERS","accountId":"A1","body":[{"orderId":1}]})"),
        framed(R"({"type":"QUOTE","body":[{"symbol":"EURUSD","bid":1.1}]})"),
        framed(R"({"type":"ACCOUNT_METRICS","accountId":"A1","body":{"allMetrics":{"equity":100}}})"),
    };
    std::vector<std::string> spoiled = good;
    // In order: an object where an array is due, a duplicated "bid" key, equity as text, metrics
    // without allMetrics, a position body that is not an array, a null account list, a numeric
    // symbol, and numeric destination codes.
    for (const char* bad : {
             R"({"type":"ORDERS","accountId":"A1","body":{"orderId":2}})",
             R"({"type":"QUOTE","body":[{"symbol":"EURUSD","bid":2.2,"bid":2.3}]})",
             R"({"type":"ACCOUNT_METRICS","accountId":"A1","body":{"allMetrics":{"equity":"lots"}}})",
             R"({"type":"ACCOUNT_METRICS","accountId":"A1","body":{}})",
             R"({"type":"POSITIONS","accountId":"A1","body":{"uid":"p"}})",
             R"({"type":"ACCOUNTS","body":{"availableAccounts":null}})",
             R"({"type":"INSTRUMENTS","body":[{"symbol":5}]})",
             R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":[1]}})",
         }) {
        spoiled.push_back(framed(bad));
    }
    const AppState expected = state_from(good);
    // Each field is compared on its own, so a failure names the part that a bad frame changed.
    const AppState actual = state_from(spoiled);
    EXPECT_EQ(actual.accounts, expected.accounts);
    EXPECT_EQ(actual.current_account, expected.current_account);
    EXPECT_EQ(actual.orders, expected.orders);
    EXPECT_EQ(actual.positions, expected.positions);
    EXPECT_EQ(actual.quotes, expected.quotes);
    EXPECT_EQ(actual.metrics, expected.metrics);
    EXPECT_EQ(actual.metrics_cache, expected.metrics_cache);
    EXPECT_EQ(actual.instruments, expected.instruments);
    EXPECT_EQ(actual.short_locate_destinations, expected.short_locate_destinations);
}

TEST(ApplyMessage, AnUnreadableEntryIsSkippedAndTheRestApplied) {
    // Each bad frame mixes one unreadable entry with a readable one: a fractional version, a
    // quantity given as the text "NaN", and a fractional date.
    const std::vector<std::string> with_bad_entries = {
        kAccounts,
        framed(R"({"type":"ORDERS","accountId":"A1","body":[{"orderId":1},{"orderId":2,"version":1.5}]})"),
        framed(
            R"({"type":"POSITIONS","accountId":"A1","body":[{"uid":"p1","quantity":"NaN"},{"uid":"p2","quantity":3}]})"),
        framed(R"({"type":"QUOTE","body":[{"symbol":"X","date":1.5},{"symbol":"EURUSD","bid":1.1}]})"),
    };
    const std::vector<std::string> good_entries_only = {
        kAccounts,
        framed(R"({"type":"ORDERS","accountId":"A1","body":[{"orderId":1}]})"),
        framed(R"({"type":"POSITIONS","accountId":"A1","body":[{"uid":"p2","quantity":3}]})"),
        framed(R"({"type":"QUOTE","body":[{"symbol":"EURUSD","bid":1.1}]})"),
    };
    const AppState expected = state_from(good_entries_only);
    const AppState actual = state_from(with_bad_entries);
    EXPECT_EQ(actual.orders, expected.orders);
    EXPECT_EQ(actual.positions, expected.positions);
    EXPECT_EQ(actual.quotes, expected.quotes);
    // Makes sure the comparison is not between two empty lists: p2 really arrived.
    EXPECT_EQ(actual.positions.size(), 1u);
}

TEST(ApplyMessage, SwitchShowsTheCachedMetricsOfTheNewAccount) {
    // A2's metrics come while A1 is current, so they are only cached until the switch.
    const AppState state = state_from({
        kAccounts,
        framed(R"({"type":"ACCOUNT_METRICS","accountId":"A2","body":{"allMetrics":{"equity":250}}})"),
        framed(R"({"type":"ACCOUNT_METRICS","accountId":"A1","body":{"allMetrics":{"equity":100}}})"),
        framed(R"({"type":"ORDERS","accountId":"A1","body":[{"orderId":1}]})"),
        framed(R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"A2"}})"),
    });
    ASSERT_TRUE(state.current_account);
    EXPECT_EQ(state.current_account->id, "A2");
    ASSERT_TRUE(state.metrics);
    EXPECT_EQ(state.metrics->equity, 250);
    // After the switch no order is listed, though A1 had one.
    EXPECT_TRUE(state.orders.empty());
}

TEST(ApplyMessage, ShortLocateDestinationsReplaceTheList) {
    const AppState state = state_from({
        framed(R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":["L1","L2"]}})"),
        framed(R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":["L3"]}})"),
    });
    // The second list replaces the first rather than joining it.
    EXPECT_EQ(state.short_locate_destinations, std::vector<std::string>{"L3"});
}

}  // namespace
}  // namespace pelbrook::dxtrade
