/*
 * Drives AppState::apply with one event at a time, built from minimal helper records. Lists of
 * orders or positions that arrive before any current account is known are parked in pending maps
 * keyed by account. An Accounts event that names a current account promotes only that account's
 * entry and empties the maps. Once an account is current, lists for other accounts never reach the
 * visible lists. Metrics are cached per account and restored on a switch. Quotes merge field by
 * field, instruments are upserted by symbol, and position symbols are filled in from instruments
 * known when the positions are applied.
 */
#include "core/src/state.hpp"

#include <gtest/gtest.h>

namespace pelbrook {
namespace {

Account account(const std::string& id) { return Account{.id = id}; }

Order order(const std::string& chain) {
    Order o;
    o.orderChainId = chain;
    return o;
}

Position position(const std::string& uid, std::optional<std::string> instrument_id = std::nullopt) {
    Position p;
    p.uid = uid;
    if (instrument_id)
        p.positionKey = PositionKey{.instrumentId = instrument_id, .positionCode = std::nullopt};
    return p;
}

AccountMetrics metrics_with_equity(double equity) {
    AccountMetrics m;
    m.equity = equity;
    return m;
}

// The first id is both listed and made current. Lists for it sent after this call therefore apply
// directly instead of being parked.
AppState with_current(const std::string& id, std::vector<std::string> others = {}) {
    AppState s;
    std::vector<Account> accounts{account(id)};
    for (auto& o : others) accounts.push_back(account(o));
    s.apply(event::Accounts{accounts, account(id)});
    return s;
}

TEST(AppStateNew, InitialValues) {
    // With no current account, every id counts as current.
    AppState s = AppState::new_state();
    EXPECT_EQ(s.connection_status, "Disconnected");
    EXPECT_FALSE(s.connected);
    EXPECT_FALSE(s.current_account_id().has_value());
    EXPECT_TRUE(s.is_current_account("anything"));
}

TEST(AppStateCurrentAccount, Matching) {
    AppState s = with_current("A1");
    // An empty id matches whatever account is current. The comparison is case-sensitive, so "a1"
    // differs from "A1".
    EXPECT_TRUE(s.is_current_account(""));
    EXPECT_TRUE(s.is_current_account("A1"));
    EXPECT_FALSE(s.is_current_account("a1"));
    EXPECT_FALSE(s.is_current_account("A2"));
}

TEST(AppStateBuffering, ParkedListsPromotedForTheNewCurrentAccountOnly) {
    AppState s;
    s.apply(event::Orders{"A1", {order("1"), order("2"), order("3")}});
    s.apply(event::Orders{"A2", {order("9")}});
    s.apply(event::Positions{"A1", {position("p1")}});
    s.apply(event::Positions{"A2", {position("p2")}});
    EXPECT_TRUE(s.orders.empty());
    // Parking is per account, not per list item: four lists for two accounts leave exactly 2
    // entries.
    EXPECT_EQ(s.pending_orders.size(), 2u);

    // Naming A1 current promotes its 3 orders and its single position. A2's parked lists are
    // thrown away with the rest of the maps.
    s.apply(event::Accounts{{account("A1"), account("A2")}, account("A1")});
    ASSERT_EQ(s.orders.size(), 3u);
    ASSERT_EQ(s.positions.size(), 1u);
    EXPECT_EQ(s.positions[0].uid, "p1");
    EXPECT_TRUE(s.pending_orders.empty());
    EXPECT_TRUE(s.pending_positions.empty());
}

TEST(AppStateBuffering, EmptyAccountIdAlwaysAppliesDirectly) {
    AppState s;
    // An empty account id bypasses parking even before any account is known.
    s.apply(event::Orders{"", {order("1")}});
    EXPECT_EQ(s.orders.size(), 1u);
    EXPECT_TRUE(s.pending_orders.empty());
}

TEST(AppStateBuffering, LaterListForSameAccountReplacesParkedOne) {
    AppState s;
    s.apply(event::Orders{"A1", {order("1")}});
    s.apply(event::Orders{"A1", {order("2"), order("3")}});
    // The second list for A1 overwrote the first while parked, so 2 orders are promoted, not 3.
    s.apply(event::Accounts{{account("A1")}, account("A1")});
    EXPECT_EQ(s.orders.size(), 2u);
}

TEST(AppStateBuffering, AccountsWithoutCurrentStillEmptiesPendingMaps) {
    AppState s;
    s.apply(event::Orders{"A1", {order("1")}});
    // With no current account named, nothing is promoted, but the pending maps are still emptied.
    s.apply(event::Accounts{{account("A1")}, std::nullopt});
    EXPECT_TRUE(s.pending_orders.empty());
    EXPECT_TRUE(s.orders.empty());
}

TEST(AppStateEvents, OtherAccountsListsAreDropped) {
    AppState s = with_current("A1", {"A2"});
    // Positions for A2 and orders for A2 are both dropped. Only A1's position reaches the list.
    s.apply(event::Positions{"A1", {position("mine")}});
    s.apply(event::Positions{"A2", {position("theirs")}});
    s.apply(event::Orders{"A2", {order("x")}});
    ASSERT_EQ(s.positions.size(), 1u);
    EXPECT_EQ(s.positions[0].uid, "mine");
    EXPECT_TRUE(s.orders.empty());
}

TEST(AppStateEvents, MetricsCacheFollowsSwitches) {
    AppState s = with_current("A1", {"A2", "A3"});
    // Metrics for any account are cached, and `metrics` shows the current account's entry. A2's
    // value of 2.0 comes back on the switch, while A3 has no cache entry, so `metrics` becomes
    // empty.
    s.apply(event::AccountMetrics{"A1", metrics_with_equity(1)});
    s.apply(event::AccountMetrics{"A2", metrics_with_equity(2)});
    EXPECT_EQ(s.metrics->equity, 1.0);

    s.apply(event::AccountSwitched{"A2"});
    EXPECT_EQ(s.current_account_id(), "A2");
    EXPECT_EQ(s.metrics->equity, 2.0);

    s.apply(event::AccountSwitched{"A3"});
    EXPECT_FALSE(s.metrics.has_value());
}

TEST(AppStateEvents, SwitchToSameAccountKeepsListsButReloadsMetrics) {
    AppState s = with_current("A1");
    s.apply(event::Orders{"A1", {order("1")}});
    s.apply(event::Positions{"A1", {position("p")}});
    // Assigning `metrics` directly bypasses the cache. The reload on the same-account switch
    // therefore finds nothing and leaves `metrics` empty.
    s.metrics = metrics_with_equity(5);  // not in the cache
    s.apply(event::AccountSwitched{"A1"});
    EXPECT_EQ(s.orders.size(), 1u);
    EXPECT_EQ(s.positions.size(), 1u);
    EXPECT_FALSE(s.metrics.has_value());
}

TEST(AppStateEvents, SwitchToOtherAccountClearsListsAndUnknownIsIgnored) {
    AppState s = with_current("A1", {"A2"});
    s.apply(event::Orders{"A1", {order("1")}});
    // ZZ is not in the account list, so the switch is ignored and A1's order survives. A switch to
    // a listed other account clears the lists.
    s.apply(event::AccountSwitched{"ZZ"});
    EXPECT_EQ(s.current_account_id(), "A1");
    EXPECT_EQ(s.orders.size(), 1u);
    s.apply(event::AccountSwitched{"A2"});
    EXPECT_TRUE(s.orders.empty());
}

TEST(AppStateEvents, AccountsWithSameCurrentKeepsEverything) {
    AppState s = with_current("A1");
    s.apply(event::Orders{"A1", {order("1")}});
    s.apply(event::AccountMetrics{"A1", metrics_with_equity(3)});
    // This entry is planted directly in the map. An Accounts event that keeps the current account
    // keeps orders and metrics and takes the new account list, yet it still empties the pending
    // maps.
    s.pending_orders["X"] = {order("p")};
    s.apply(event::Accounts{{account("A1"), account("A2")}, account("A1")});
    EXPECT_EQ(s.orders.size(), 1u);
    EXPECT_EQ(s.metrics->equity, 3.0);
    EXPECT_EQ(s.accounts.size(), 2u);
    EXPECT_TRUE(s.pending_orders.empty());
}

TEST(AppStateEvents, AccountsChangingCurrentTakesCachedMetrics) {
    AppState s = with_current("A1", {"A2"});
    s.apply(event::AccountMetrics{"A2", metrics_with_equity(7)});
    s.apply(event::Orders{"A1", {order("1")}});
    // Changing the current account through Accounts clears the lists and takes A2's cached equity
    // of 7. An empty list with no current account then leaves no metrics.
    s.apply(event::Accounts{{account("A1"), account("A2")}, account("A2")});
    EXPECT_TRUE(s.orders.empty());
    EXPECT_EQ(s.metrics->equity, 7.0);
    s.apply(event::Accounts{{}, std::nullopt});
    EXPECT_FALSE(s.metrics.has_value());
}

TEST(AppStateEvents, QuotesMergeFieldByField) {
    AppState s;
    s.apply(event::PriceUpdate{
        PriceQuote{.bid = 1.1, .ask = 1.2, .last = std::nullopt, .time = 10, .symbol = "EURUSD"}});
    // Fields that are nullopt in a later update keep their earlier values. The merged quote is bid
    // 1.1, ask 1.2, last 1.15, time 10.
    s.apply(event::PriceUpdate{PriceQuote{
        .bid = std::nullopt, .ask = std::nullopt, .last = 1.15, .time = std::nullopt, .symbol = "EURUSD"}});
    const PriceQuote& q = s.quotes.at("EURUSD");
    EXPECT_EQ(q.symbol, "EURUSD");
    EXPECT_EQ(q.bid, 1.1);
    EXPECT_EQ(q.ask, 1.2);
    EXPECT_EQ(q.last, 1.15);
    EXPECT_EQ(q.time, 10);
}

TEST(AppStateEvents, InstrumentsUpsertBySymbolInPlace) {
    AppState s;
    Instrument a{.id = "1", .symbol = "AAPL"};
    Instrument none1{.id = "2"};
    Instrument b{.id = "3", .symbol = "MSFT"};
    // The first batch gives [1:AAPL, 2:no symbol, 3:MSFT]. In the second batch, a2 replaces slot 0
    // and none2 replaces the symbol-less slot 1 in place, while IBM is appended. The result is ids
    // 10, 20, 3, 4.
    s.apply(event::Instruments{{a, none1, b}});
    Instrument a2{.id = "10", .symbol = "AAPL"};
    Instrument none2{.id = "20"};
    Instrument c{.id = "4", .symbol = "IBM"};
    s.apply(event::Instruments{{a2, none2, c}});
    ASSERT_EQ(s.instruments.size(), 4u);
    EXPECT_EQ(s.instruments[0].id, "10");
    EXPECT_EQ(s.instruments[1].id, "20");
    EXPECT_EQ(s.instruments[2].id, "3");
    EXPECT_EQ(s.instruments[3].id, "4");
}

TEST(AppStateEvents, MissingPositionSymbolsFilledFromKnownInstrumentsOnly) {
    AppState s = with_current("A1");
    s.apply(event::Instruments{{Instrument{.id = "1234", .symbol = "EURUSD"}}});
    Position named = position("named", "1234");
    named.symbol = "KEEP";
    // Only p1 gets a symbol: its instrumentId matches a known instrument and its symbol was
    // absent. p2's id is unknown, `named` keeps KEEP, and p3 has no position key.
    s.apply(event::Positions{"A1", {position("p1", "1234"), position("p2", "999"), named, position("p3")}});
    EXPECT_EQ(s.positions[0].symbol, "EURUSD");
    EXPECT_FALSE(s.positions[1].symbol.has_value());
    EXPECT_EQ(s.positions[2].symbol, "KEEP");
    EXPECT_FALSE(s.positions[3].symbol.has_value());

    // Not revisited when the instrument arrives later.
    s.apply(event::Instruments{{Instrument{.id = "999", .symbol = "GBPUSD"}}});
    EXPECT_FALSE(s.positions[1].symbol.has_value());
}

TEST(AppStateEvents, ParkedPositionsGetSymbolsWhenPromoted) {
    AppState s;
    s.apply(event::Instruments{{Instrument{.id = "1234", .symbol = "EURUSD"}}});
    s.apply(event::Positions{"A1", {position("p1", "1234")}});
    // A parked position is stored as it arrived. Its symbol is filled only when it is promoted,
    // using the instruments known at that moment.
    EXPECT_FALSE(s.pending_positions.at("A1")[0].symbol.has_value());
    s.apply(event::Accounts{{account("A1")}, account("A1")});
    EXPECT_EQ(s.positions[0].symbol, "EURUSD");
}

TEST(AppStateEvents, IdleAndShortLocate) {
    AppState s = with_current("A1");
    s.apply(event::Orders{"A1", {order("1")}});
    AppState before = s;
    // Idle leaves the state unchanged, as the comparison against the copy taken before it shows.
    // ShortLocateDestinations then replaces the destination list outright.
    s.apply(event::Idle{});
    EXPECT_EQ(s.orders, before.orders);
    EXPECT_EQ(s.current_account, before.current_account);
    s.apply(event::ShortLocateDestinations{{"X", "Y"}});
    EXPECT_EQ(s.short_locate_destinations, (std::vector<std::string>{"X", "Y"}));
}

}  // namespace
}  // namespace pelbrook
