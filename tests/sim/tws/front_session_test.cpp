/*
 * Checks what a connector session gets from the TWS front over the demo market: the opening
 * snapshot of accounts, positions, working orders and account figures, the live-account guard,
 * symbol search and contract details, P&L and position updates after the snapshot, and several
 * clients sharing one market. Most expected values are read back from the market rather than
 * fixed, so they follow its quotes. The demo's account list, opening positions and working order
 * are the fixed facts the tests rely on.
 */
#include <gtest/gtest.h>

#include "tests/support/order_requests.hpp"

#include <cmath>
#include <set>
#include <string>

#include "tests/sim/tws/front_fixture.hpp"

namespace {

using namespace front_test;

TEST_F(TwsFrontTest, ConnectingToAPaperAccountGivesTheWholeSnapshot) {
    auto& s = connect("DU1000001");
    ASSERT_TRUE(s.handle);
    const auto& state = s.state;

    std::set<std::string> accounts;
    for (const auto& a : state.accounts) accounts.insert(a.id);
    // The login lists all three demo accounts, though only DU1000001 is the current one.
    EXPECT_EQ(accounts, (std::set<std::string>{"DU1000001", "DU1000002", "U2000001"}));
    ASSERT_TRUE(state.current_account);
    EXPECT_EQ(state.current_account->id, "DU1000001");

    // Only the current account's positions arrive: 100 AAPL long and 20 MSFT short.
    ASSERT_EQ(state.positions.size(), 2u);
    EXPECT_EQ(quantity_of(state.positions, "AAPL"), 100);
    EXPECT_EQ(quantity_of(state.positions, "MSFT"), -20);
    for (const auto& p : state.positions) {
        auto instrument = market_->instrument(*p.symbol);
        ASSERT_TRUE(instrument);
        // The uid joins the account and the market's instrument id, so an instrument with id 7
        // gives "DU1000001-7".
        EXPECT_EQ(p.uid, "DU1000001-" + std::to_string(instrument->id));
    }

    // The open orders of the current account only; the demo's working order was placed by no
    // client of this session, so it is known by its permId.
    const auto demo_orders = market_->orders("DU1000001");
    // The demo account starts with exactly one working order, a buy of 10 MSFT with a limit of
    // 300.
    ASSERT_EQ(demo_orders.size(), 1u);
    ASSERT_EQ(state.orders.size(), 1u);
    const auto& working = state.orders[0];
    // A perm key is "perm:" followed by the market's permId for the order id.
    EXPECT_EQ(working.orderId, perm_key_of(demo_orders[0].id));
    EXPECT_EQ(working.account, "DU1000001");
    EXPECT_EQ(working.instrument, "MSFT");
    EXPECT_EQ(working.side, "BUY");
    EXPECT_EQ(working.type, "LIMIT");
    EXPECT_EQ(working.status, "WORKING");
    EXPECT_EQ(working.quantity, 10);
    EXPECT_EQ(working.limitPrice, 300);

    auto figures = market_->figures("DU1000001");
    ASSERT_TRUE(figures);
    ASSERT_TRUE(state.metrics);
    const auto& m = *state.metrics;
    // Figures travel as text with cents; the walk may move between reading and asking.
    ASSERT_TRUE(m.netLiquidation && m.cashWithoutLoan && m.availableFunds && m.initialMargin && m.openPl);
    EXPECT_NEAR(*m.cashWithoutLoan, figures->cash, 0.005);
    EXPECT_NEAR(*m.netLiquidation, figures->equity, 0.005);
    EXPECT_NEAR(*m.availableFunds, figures->available_funds, 0.005);
    EXPECT_NEAR(*m.initialMargin, figures->initial_margin, 0.005);
    EXPECT_NEAR(*m.maintenanceMargin, figures->maintenance_margin, 0.005);
    EXPECT_NEAR(*m.openPl, figures->open_pl, 0.005);
    // Equity is the same optional value as net liquidation, not a separate figure.
    EXPECT_EQ(m.equity, m.netLiquidation);
    ASSERT_TRUE(m.stockBuyingPower);
    EXPECT_NEAR(*m.stockBuyingPower, figures->buying_power, 0.005);
}

TEST_F(TwsFrontTest, TheLiveAccountGuardDecidesOnTheFrontsAccounts) {
    struct Case {
        std::string account;
        bool allow_live;
        bool connects;
    };
    // A live account is refused unless allow_live is set, and a paper account connects either way.
    for (const auto& c : std::vector<Case>{{"U2000001", false, false},
                                           {"U2000001", true, true},
                                           {"DU1000002", false, true}}) {
        SCOPED_TRACE(c.account + (c.allow_live ? " live allowed" : " live refused"));
        auto session = pelbrook::ibkr::connect(config(c.account, c.allow_live), options());
        ASSERT_EQ(session.has_value(), c.connects) << (session ? "" : session.error().display());
        if (!session) {
            // The guard's error has its own kind, and its message is the refused account id alone.
            EXPECT_EQ(session.error().kind(), pelbrook::Error::Kind::LiveAccountGuard);
            EXPECT_EQ(session.error().message(), c.account);
            continue;
        }
        EXPECT_EQ(session->state.current_account->id, c.account);
        EXPECT_FALSE(session->state.positions.empty());
        // These sessions are not kept in sessions_, so TearDown would not disconnect them.
        session->handle->disconnect();
    }
}

TEST_F(TwsFrontTest, SymbolSearchAndContractDetailsComeFromTheMarket) {
    auto& s = connect("DU1000001");
    ASSERT_TRUE(s.handle);

    // A lowercase fragment that is not a symbol still finds exactly one result.
    auto found = s.handle->search_symbol("micro");
    ASSERT_TRUE(found) << found.error().display();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].symbol, "MSFT");
    EXPECT_EQ((*found)[0].security_type, "Stock");

    struct Case {
        std::string symbol;
        std::string type;
        double tick;
    };
    // Stocks and forex pairs differ in type name and minimum tick; the id is the market's
    // instrument id as text.
    for (const auto& c : std::vector<Case>{{"AAPL", "Stock", 0.01}, {"EURUSD", "ForexPair", 0.00001}}) {
        SCOPED_TRACE(c.symbol);
        auto info = s.handle->get_instrument_info(c.symbol);
        ASSERT_TRUE(info) << info.error().display();
        EXPECT_EQ(info->symbol, c.symbol);
        EXPECT_EQ(info->type, c.type);
        EXPECT_EQ(info->id, std::to_string(quote(c.symbol).id));
        EXPECT_EQ(info->description, quote(c.symbol).description);
        ASSERT_TRUE(info->priceIncrement);
        EXPECT_DOUBLE_EQ(*info->priceIncrement, c.tick);
        EXPECT_TRUE(info->tradingHours);
    }

    auto unknown = s.handle->get_instrument_info("ZZZZ");
    ASSERT_FALSE(unknown);
    // An unknown symbol fails with an error that names the contract-details request.
    EXPECT_NE(unknown.error().display().find("Contract details failed"), std::string::npos);
}

TEST_F(TwsFrontTest, PnlUpdatesFollowTheQuotes) {
    auto& s = connect("DU1000001");
    ASSERT_TRUE(s.events);
    auto aapl = quote("AAPL");
    // Moving both sides of the quote by 5 moves the open P&L of the AAPL position, and the
    // expected value is read after the move.
    ASSERT_TRUE(market_->set_quote("AAPL", aapl.bid + 5, aapl.ask + 5));
    auto expected = market_->figures("DU1000001")->open_pl;

    // Metrics events carrying the old P&L are passed over until one lands within 0.005 of the new
    // value.
    auto update = s.next<pelbrook::event::AccountMetrics>([&](const pelbrook::event::AccountMetrics& e) {
        return e.metrics.openPl && std::abs(*e.metrics.openPl - expected) < 0.005;
    });
    ASSERT_TRUE(update) << "no P&L update with the moved open P&L";
    EXPECT_EQ(update->account_id, "DU1000001");
    EXPECT_NEAR(*update->metrics.dayNetPl, expected, 0.005);
    // Nothing was closed today, so the day's closed P&L is 0 and the day's net P&L equals the open
    // P&L.
    EXPECT_EQ(update->metrics.dayClosedPl, 0);
    ASSERT_TRUE(update->metrics.netLiquidation);
    EXPECT_NEAR(*update->metrics.netLiquidation, market_->figures("DU1000001")->equity, 0.005);
}

TEST_F(TwsFrontTest, PositionsKeepComingAfterTheirSnapshot) {
    auto client = raw_client(94);
    ASSERT_TRUE(client);
    auto positions = client->positions();
    ASSERT_TRUE(positions);
    // Snapshot rows are counted until PositionEnd; any other kind of result fails the test.
    int rows = 0;
    for (;;) {
        auto next = positions->next(long_wait);
        ASSERT_EQ(next.kind, tws::Next<tws::PositionsItem>::Kind::Item);
        if (std::holds_alternative<tws::PositionEnd>(*next.item)) break;
        ++rows;
    }
    EXPECT_EQ(rows, 4);  // every account of the login

    auto nvda = quote("NVDA");
    // A buy limit at the ask crosses at once, so a new position row must follow the snapshot
    // without a new request.
    ASSERT_TRUE(market_->place({.account = "DU1000002", .symbol = "NVDA", .side = market::Side::Buy,
                                .type = market::OrderType::Limit, .quantity = 3, .limit_price = nvda.ask}));
    auto next = positions->next(long_wait);
    ASSERT_EQ(next.kind, tws::Next<tws::PositionsItem>::Kind::Item);
    ASSERT_TRUE(std::holds_alternative<tws::Position>(*next.item));
    const auto& row = std::get<tws::Position>(*next.item);
    EXPECT_EQ(row.account, "DU1000002");
    EXPECT_EQ(row.contract.symbol, "NVDA");
    EXPECT_EQ(row.contract.con_id, nvda.id);
    EXPECT_EQ(row.position, 3);
    EXPECT_DOUBLE_EQ(row.avg_cost, nvda.ask);
}

TEST_F(TwsFrontTest, SeveralClientsShareTheMarket) {
    auto& first = connect("DU1000001");
    auto& second = connect("DU1000002");
    auto& third = connect("DU1000001");
    ASSERT_TRUE(first.handle && second.handle && third.handle);
    // The second session's account, DU1000002, holds 50 TSLA.
    EXPECT_EQ(quantity_of(second.state.positions, "TSLA"), 50);

    // An order of one client reaches every client of its account as it happens: the placing
    // client knows it by its order id, the other by its permId.
    auto msft = quote("MSFT");
    // A sell limit one below the bid crosses at once, and both sessions of DU1000001 must see the
    // fill of 3.
    auto placed = first.handle->place_order(pelbrook::testing::limit_at("MSFT", pelbrook::Side::Sell, "3", msft.bid - 1));
    ASSERT_TRUE(placed) << placed.error().display();
    auto id = order_id_of(*placed);
    for (auto [s, key] : {std::pair{&first, id}, std::pair{&third, perm_key_of(id)}}) {
        auto filled = s->order_update(key, "FILLED");
        ASSERT_TRUE(filled) << key;
        EXPECT_EQ(filled->filledQuantity, 3);
    }

    // Two clients of one account never hand the market the same order id.
    auto a = first.handle->place_order(pelbrook::testing::limit("AAPL", pelbrook::Side::Buy, "1", "1"));
    ASSERT_TRUE(a);
    EXPECT_TRUE(third.order_update(perm_key_of(order_id_of(*a)), "WORKING"));
    auto b = third.handle->place_order(pelbrook::testing::limit("AAPL", pelbrook::Side::Buy, "1", "1"));
    ASSERT_TRUE(b);
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(first.order_update(perm_key_of(order_id_of(*b)), "WORKING"));
    // The market stores the order under the id the client chose, so that id looks it up directly.
    EXPECT_EQ(market_->order(std::stoll(order_id_of(*b)))->status, market::OrderStatus::Working);
}

}  // namespace
