/*
 * End-to-end tests of the real connector against the demo market's DXtrade front. Each test
 * connects through the fixture, acts through the broker handle or directly on the market, then
 * waits with await() until the pushed events bring `state` into line. The demo account DU1000001
 * starts with AAPL 100 at 187.25, MSFT −20 and working order 1001, while 1002 belongs to
 * DU1000002. The first new order therefore gets chain id 1003.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/order_requests.hpp"

#include "tests/sim/dxtrade/front_fixture.hpp"

namespace pelbrook::sim::testing {
namespace {

TEST_F(FrontFixture, ConnectShowsTheSelectedAccountsPicture) {
    connect();
    ASSERT_TRUE(state.current_account);
    EXPECT_EQ(state.current_account->id, "DU1000001");
    EXPECT_EQ(state.current_account->paper_money, true);
    std::vector<std::string> ids;
    for (const auto& a : state.accounts) ids.push_back(a.id);
    // The accounts arrive in this order, and the selected one is the first paper account.
    EXPECT_EQ(ids, (std::vector<std::string>{"DU1000001", "DU1000002", "U2000001"}));

    ASSERT_TRUE(position("AAPL"));
    EXPECT_EQ(position("AAPL")->quantity, 100);
    // The cost basis 18725.0 is 100 × 187.25, the same entry price the close test uses for its
    // closed P&L.
    EXPECT_EQ(position("AAPL")->costBasis, 18725.0);
    ASSERT_TRUE(position("MSFT"));
    EXPECT_EQ(position("MSFT")->quantity, -20);

    ASSERT_EQ(state.orders.size(), 1u);
    const Order& working = state.orders[0];
    EXPECT_EQ(working.instrument, "MSFT");
    EXPECT_EQ(working.side, "BUY");
    EXPECT_EQ(working.status, "WORKING");
    EXPECT_EQ(working.limitPrice, 300.0);
    EXPECT_EQ(working.orderChainId, "1001");
    EXPECT_TRUE(working.issueTime);

    auto figures = market->figures("DU1000001");
    ASSERT_TRUE(state.metrics);
    EXPECT_NEAR(*state.metrics->equity, figures->equity, 0.01);
    EXPECT_NEAR(*state.metrics->openPl, figures->open_pl, 0.01);
    EXPECT_NEAR(*state.metrics->stockBuyingPower, figures->buying_power, 0.01);
    // The other account's metrics are already cached, ready for a switch.
    EXPECT_TRUE(state.metrics_cache.contains("DU1000002"));
    EXPECT_EQ(state.instruments.size(), 5u);
}

TEST_F(FrontFixture, ACrossingLimitOrderFillsAndMovesThePosition) {
    connect();
    ASSERT_TRUE(market->set_quote("AAPL", 190.00, 190.02));
    // The ask of 190.02 is below the 191 limit, so the buy crosses at once and fills at the ask.
    // The answer already says FILLED, and the push then brings the position to 100 + 10 = 110.
    auto answer = handle->place_order(pelbrook::testing::limit("AAPL", pelbrook::Side::Buy, "10", "191"));
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->status, "FILLED");
    ASSERT_TRUE(await([&](const AppState&) { return order("1003") && order("1003")->status == "FILLED"; }));
    EXPECT_EQ(order("1003")->averagePrice, 190.02);
    EXPECT_EQ(order("1003")->filledQuantity, 10);
    ASSERT_TRUE(
        await([&](const AppState&) { return position("AAPL") && position("AAPL")->quantity == 110; }));
    ASSERT_TRUE(await([&](const AppState& s) {
        return s.metrics && s.metrics->equity &&
               std::abs(*s.metrics->equity - market->figures("DU1000001")->equity) < 0.01;
    }));
}

TEST_F(FrontFixture, AWorkingOrderFillsWhenTheQuoteCrossesIt) {
    connect();
    ASSERT_TRUE(market->set_quote("TSLA", 240.00, 240.06));
    // A 245 sell limit is above the 240 bid, so it rests as WORKING. Sell quantities come back
    // negative (−5).
    ASSERT_TRUE(handle->place_order(pelbrook::testing::limit("TSLA", pelbrook::Side::Sell, "5", "245", TimeInForce::Gtc)));
    ASSERT_TRUE(await([&](const AppState&) { return order("1003") && order("1003")->status == "WORKING"; }));
    EXPECT_EQ(order("1003")->quantity, -5);
    EXPECT_EQ(order("1003")->tif, "GTC");
    // Moving the bid to 246 crosses the resting sell, which fills at the bid of 246.00 and opens a
    // −5 TSLA position.
    ASSERT_TRUE(market->set_quote("TSLA", 246.00, 246.06));
    ASSERT_TRUE(await([&](const AppState&) { return order("1003")->status == "FILLED"; }));
    EXPECT_EQ(order("1003")->averagePrice, 246.00);
    ASSERT_TRUE(await([&](const AppState&) { return position("TSLA") && position("TSLA")->quantity == -5; }));
}

TEST_F(FrontFixture, CancelTheWorkingOrderOnce) {
    connect();
    auto cancelled = handle->cancel_order("DU1000001", "1001");
    ASSERT_TRUE(cancelled) << cancelled.error().display();
    ASSERT_TRUE(
        await([&](const AppState&) { return order("1001") && order("1001")->status == "CANCELLED"; }));
    EXPECT_EQ(order("1001")->finalStatus, true);

    struct Case {
        const char* name;
        const char* account;
        const char* order;
        const char* says;
    };
    // Order 1002 belongs to DU1000002, so from DU1000001 it is reported as unknown, like 999 and
    // "abc". Each refusal is an Http error whose message carries the reason.
    const std::vector<Case> refusals = {
        {"again", "DU1000001", "1001", "Order 1001 is already cancelled"},
        {"unknown order", "DU1000001", "999", "Unknown order 999"},
        {"another account's order", "DU1000001", "1002", "Unknown order 1002"},
        {"not a number", "DU1000001", "abc", "Unknown order abc"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        auto refused = handle->cancel_order(c.account, c.order);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), Error::Kind::Http);
        EXPECT_NE(refused.error().message().find(c.says), std::string::npos) << refused.error().message();
    }
}

TEST_F(FrontFixture, CloseHalfThenAllOfAPosition) {
    connect();
    ASSERT_TRUE(market->set_quote("AAPL", 195.00, 195.02));
    // Half, the way the close-half hotkey does it: a limit order at the bid.
    ASSERT_TRUE(handle->place_order(pelbrook::testing::limit("AAPL", pelbrook::Side::Sell, "50", "195")));
    ASSERT_TRUE(await([&](const AppState&) { return position("AAPL") && position("AAPL")->quantity == 50; }));
    ASSERT_TRUE(await([&](const AppState&) { return order("1003") && order("1003")->status == "FILLED"; }));
    EXPECT_EQ(order("1003")->legs->front().positionEffect, "CLOSING");
    ASSERT_TRUE(await(
        [&](const AppState& s) { return s.metrics && s.metrics->dayClosedPl == 50 * (195.00 - 187.25); }));

    auto uid = position("AAPL")->uid.value_or("");
    // Closing the rest removes AAPL but leaves MSFT. A second close of the same uid is refused
    // because nothing is open.
    auto closed = handle->close_position(uid, "AAPL");
    ASSERT_TRUE(closed) << closed.error().display();
    ASSERT_TRUE(await([&](const AppState&) { return position("AAPL") == nullptr; }));
    EXPECT_TRUE(position("MSFT"));

    auto again = handle->close_position(uid, "AAPL");
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().message().find("No open position in AAPL"), std::string::npos);
}

TEST_F(FrontFixture, BadOrdersAreRefusedWithTheReason) {
    connect();
    OrderRequest without_price = pelbrook::testing::limit("AAPL", pelbrook::Side::Buy, "1", "10");
    without_price.limit_price.reset();
    struct Case {
        const char* name;
        OrderRequest request;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"unknown symbol", pelbrook::testing::limit("ZZZ", pelbrook::Side::Buy, "1", "10"), "Unknown symbol ZZZ"},
        {"limit without price", without_price, "A limit order needs a limit price"},
        {"zero quantity", pelbrook::testing::market("AAPL", pelbrook::Side::Buy, "0"), "The quantity must be above zero"},
    };
    // Bad orders come back as a successful answer with status REJECTED and a reason, not as an
    // Error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto refused = handle->place_order(c.request);
        ASSERT_TRUE(refused) << refused.error().display();
        EXPECT_EQ(refused->status, "REJECTED");
        EXPECT_NE(refused->reason.value_or("").find(c.says), std::string::npos) << refused->reason.value_or("");
    }
    // A market buy of 1,000,000 shares is refused for lack of funds.
    auto rejected = handle->place_order(pelbrook::testing::market("AAPL", pelbrook::Side::Buy, "1000000"));
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->status, "REJECTED");
    EXPECT_NE(rejected->reason.value_or("").find("Insufficient funds"), std::string::npos);
}

TEST_F(FrontFixture, SwitchingAccountMovesThePushToTheNewAccount) {
    connect();
    ASSERT_TRUE(handle->switch_account("DU1000002"));
    // The wait needs both the new account id and TSLA's position, because these arrive as separate
    // events.
    ASSERT_TRUE(await([&](const AppState& s) {
        return s.current_account && s.current_account->id == "DU1000002" && position("TSLA");
    }));
    EXPECT_EQ(position("TSLA")->quantity, 50);
    EXPECT_FALSE(position("AAPL"));
    ASSERT_TRUE(await([&](const AppState&) { return order("1002"); }));
    EXPECT_EQ(state.orders.size(), 1u);
    ASSERT_TRUE(state.metrics);
    EXPECT_NEAR(*state.metrics->equity, market->figures("DU1000002")->equity, 0.01);

    // The old account's trades are no longer pushed; the new one's are, without an account given.
    ASSERT_TRUE(market->close_position("DU1000001", "AAPL"));
    ASSERT_TRUE(
        handle->place_order(pelbrook::testing::market("NVDA", pelbrook::Side::Buy, "3")));
    ASSERT_TRUE(await([&](const AppState&) { return position("NVDA") != nullptr; }));
    EXPECT_EQ(market->positions("DU1000002").size(), 2u);
    for (const auto& o : state.orders) EXPECT_EQ(o.account, "DU1000002");

    // A switch to an unknown account is refused and leaves the selection as it was.
    (void)handle->switch_account("DU404");
    auto placed = market->orders("DU1000002").size();
    ASSERT_TRUE(
        handle->place_order(pelbrook::testing::market("NVDA", pelbrook::Side::Buy, "1")));
    EXPECT_EQ(market->orders("DU1000002").size(), placed + 1);
}

TEST_F(FrontFixture, AConfiguredAccountIsSelectedAtConnect) {
    // The configured account is selected at connect instead of the default, and it holds only a
    // TSLA position.
    config.account.id = "DU1000002";
    connect();
    ASSERT_TRUE(state.current_account);
    EXPECT_EQ(state.current_account->id, "DU1000002");
    ASSERT_TRUE(position("TSLA"));
    EXPECT_EQ(state.positions.size(), 1u);
}

TEST_F(FrontFixture, TheLiveAccountIsGuarded) {
    config.account.id = "U2000001";
    // U2000001 is a live account (paper_money false), so connecting is refused with
    // LiveAccountGuard and the account id as the message.
    auto refused = open_session();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Error::Kind::LiveAccountGuard);
    EXPECT_EQ(refused.error().message(), "U2000001");
    EXPECT_EQ(refused.error().paper_money(), false);

    // allow_live lifts the guard, and the same account then connects and shows its NVDA 10.
    config.account.allow_live = true;
    connect();
    EXPECT_EQ(state.current_account->id, "U2000001");
    ASSERT_TRUE(position("NVDA"));
    EXPECT_EQ(position("NVDA")->quantity, 10);
}

TEST_F(FrontFixture, SubscribedQuotesArriveAndFollowTheMarket) {
    connect();
    ASSERT_TRUE(handle->subscribe_quotes({"EURUSD"}));
    auto now = market->instrument("EURUSD");
    // The first pushed quote must match the market's snapshot taken at subscribe time.
    ASSERT_TRUE(await([&](const AppState& s) { return s.quotes.contains("EURUSD"); }));
    EXPECT_EQ(state.quotes.at("EURUSD").bid, now->bid);
    EXPECT_EQ(state.quotes.at("EURUSD").ask, now->ask);

    ASSERT_TRUE(market->set_quote("EURUSD", 1.1, 1.10008));
    ASSERT_TRUE(await([&](const AppState& s) { return s.quotes.at("EURUSD").bid == 1.1; }));
    EXPECT_EQ(state.quotes.at("EURUSD").ask, 1.10008);
    // step() moves the market. The wait uses whatever bid the step produced, and AAPL, never
    // subscribed, must stay absent.
    market->step();
    auto stepped = market->instrument("EURUSD");
    ASSERT_TRUE(await([&](const AppState& s) { return s.quotes.at("EURUSD").bid == stepped->bid; }));
    EXPECT_FALSE(state.quotes.contains("AAPL"));
}

TEST_F(FrontFixture, AFillMovesTheSubscribedLastPrice) {
    connect();
    ASSERT_TRUE(market->set_quote("AAPL", 190.00, 190.02));
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}));
    ASSERT_TRUE(await([&](const AppState& s) { return s.quotes.contains("AAPL"); }));
    // The wait above only ensures a quote exists. This check makes sure `last` is not already
    // 190.02, so the fill below is what moves it.
    ASSERT_NE(state.quotes.at("AAPL").last, 190.02);

    auto answer =
        handle->place_order(pelbrook::testing::market("AAPL", pelbrook::Side::Buy, "1"));
    ASSERT_TRUE(answer) << answer.error().display();
    // A market buy fills at the 190.02 ask, and that becomes the pushed last price while the bid
    // stays 190.00.
    ASSERT_TRUE(await([&](const AppState& s) { return s.quotes.at("AAPL").last == 190.02; }));
    EXPECT_EQ(state.quotes.at("AAPL").bid, 190.00);
}

TEST_F(FrontFixture, SymbolLookup) {
    connect();
    auto found = handle->search_symbol("corp");
    ASSERT_TRUE(found) << found.error().display();
    // "corp" matches two instruments, MSFT first. A search with no match returns an empty list,
    // not an error.
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[0].symbol, "MSFT");
    EXPECT_EQ((*found)[0].id, "3002");
    EXPECT_EQ((*found)[1].description, "NVIDIA Corporation");
    EXPECT_TRUE(handle->search_symbol("nothing like it")->empty());

    auto eurusd = handle->get_instrument_info("EURUSD");
    ASSERT_TRUE(eurusd) << eurusd.error().display();
    EXPECT_EQ(eurusd->precision, 5);
    EXPECT_EQ(eurusd->type, "FOREX");
    EXPECT_EQ(eurusd->id, "3005");
    // An unknown symbol fails with an Http error, unlike a search with no match.
    auto unknown = handle->get_instrument_info("ZZZ");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind(), Error::Kind::Http);
}

TEST_F(FrontFixture, TheDaysOrderHistoryComesAsOrders) {
    connect();
    ASSERT_TRUE(
        handle->place_order(pelbrook::testing::market("AAPL", pelbrook::Side::Buy, "1")));
    ASSERT_TRUE(await([&](const AppState&) { return order("1003") != nullptr; }));
    // The local list is cleared so that only the history reply can refill it. It should hold 1001
    // and 1003, not DU1000002's 1002.
    state.orders.clear();
    ASSERT_TRUE(handle->request_order_history(0, INT64_MAX));
    ASSERT_TRUE(await([&](const AppState& s) { return s.orders.size() == 2; }));
    EXPECT_TRUE(order("1001"));
    EXPECT_TRUE(order("1003"));
    // A placeholder order is planted so that an empty result proves the reply for the 0..1 range
    // replaced the list.
    state.orders = {Order{}};
    ASSERT_TRUE(handle->request_order_history(0, 1));
    ASSERT_TRUE(await([&](const AppState& s) { return s.orders.empty(); }));
}

}  // namespace
}  // namespace pelbrook::sim::testing
