/*
 * Exercises ibkr::connect and the snapshot fetchers against a TWS simulator that the IbkrSimTest
 * fixture starts for each test. The tests cover how the client id is chosen (CLIENT_ID_OFFSET plus
 * either the configured id or a base of 2001), the wording of connect failures and their trailing
 * hint, and the choice of account from the managed list. They also cover the live-account guard
 * and what the first snapshot holds. Several tests read back what the simulator recorded to check
 * the wire side, and each session that connects is disconnected before the test ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/src/ibkr/handle.hpp"
#include "core/src/ibkr/snapshot.hpp"
#include "tests/core/ibkr/connect_test_support.hpp"

namespace {

using namespace ibkr_test;
using pelbrook::Error;
using pelbrook::sim::HandshakeMode;
namespace ibkr = pelbrook::ibkr;

using IbkrConnect = IbkrSimTest;

// With no configured id, the ids expected over three consecutive attempts are base, base + 1 and
// base + 2, so the offset is read once, before the first of them.
TEST_F(IbkrConnect, ClientIdAdvancesByOnePerAttemptAlsoAfterFailures) {
    auto c = config();
    c.broker.client_id.reset();
    const int base = 2001 + ibkr::CLIENT_ID_OFFSET.load();

    auto first = ibkr::connect(c);
    ASSERT_TRUE(first) << first.error().display();
    first->handle->disconnect();

    // CloseBeforeHello makes the second attempt fail, yet its message still names base + 1, so a
    // failed attempt uses up an id too.
    sim->set_handshake_mode(HandshakeMode::CloseBeforeHello);
    auto failed = ibkr::connect(c);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message().find("(client_id=" + std::to_string(base + 1) + ")"),
              std::string::npos)
        << failed.error().message();

    sim->set_handshake_mode(HandshakeMode::Normal);
    auto third = ibkr::connect(c);
    ASSERT_TRUE(third) << third.error().display();
    third->handle->disconnect();
    // client_ids_seen reads only start_api requests, and the failed attempt left none, so only the
    // two successful sessions appear: base and base + 2.
    EXPECT_EQ(client_ids_seen(), (std::vector<int>{base, base + 2}));

    // A configured id replaces the 2001 base but still gets the offset added. The offset is read
    // again just before this connect, because earlier attempts may have moved it.
    c.broker.client_id = 7;
    const int offset = ibkr::CLIENT_ID_OFFSET.load();
    auto configured = ibkr::connect(c);
    ASSERT_TRUE(configured) << configured.error().display();
    configured->handle->disconnect();
    EXPECT_EQ(client_ids_seen().back(), 7 + offset);
}

TEST_F(IbkrConnect, DiagnosticLinesNameAddressClientIdAndServerVersion) {
    const int id = 7 + ibkr::CLIENT_ID_OFFSET.load();
    // Only connect's own stderr is captured; disconnect's lines are written after the capture
    // ends.
    testing::internal::CaptureStderr();
    auto session = ibkr::connect(config());
    std::string lines = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(session) << session.error().display();
    session->handle->disconnect();
    EXPECT_NE(
        lines.find("[ibkr] connecting to " + sim->address() + " with client_id=" + std::to_string(id) + "\n"),
        std::string::npos)
        << lines;
    EXPECT_NE(lines.find("[ibkr] connected successfully (server_version=178)\n"), std::string::npos) << lines;
}

// One connect failure. script prepares the simulator, error_part must appear in the message, and
// hint must end it; an empty hint means no hint wording at all.
struct FailureCase {
    const char* name;
    std::function<void(pelbrook::sim::TwsSim&)> script;
    const char* error_part;
    const char* hint;
};

// Both hints start with a space and an em dash, so the ends_with checks need these exact
// characters.
const char* const rejected_hint =
    " — TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). Check that "
    "TWS "
    "is running and API connections are enabled.";
const char* const not_running_hint = " — is TWS/Gateway running and accepting API connections?";

TEST_F(IbkrConnect, ConnectFailuresCarryAddressClientIdAndHint) {
    const std::vector<FailureCase> cases = {
        {"reset after handshake", [](auto& s) { s.set_handshake_mode(HandshakeMode::ResetAfterHandshake); },
         "connection reset", rejected_hint},
        {"client id in use", [](auto& s) { s.set_handshake_mode(HandshakeMode::ClientIdInUse); },
         "already in use", rejected_hint},
        {"closed during handshake", [](auto& s) { s.set_handshake_mode(HandshakeMode::CloseBeforeHello); },
         "during the handshake", rejected_hint},
        {"server too old", [](auto& s) { s.set_server_version(170); }, "API version 170", ""},
    };
    for (const auto& fc : cases) {
        SCOPED_TRACE(fc.name);
        sim->reset();
        fc.script(*sim);
        // Read for each case, because every attempt, failed or not, can move the offset.
        const int id = 7 + ibkr::CLIENT_ID_OFFSET.load();
        auto result = ibkr::connect(config());
        ASSERT_FALSE(result);
        // Connect failures are reported as Config errors, with the address and client id in a
        // fixed prefix; rfind(prefix, 0) == 0 is a starts-with check.
        EXPECT_EQ(result.error().kind(), Error::Kind::Config);
        const auto& text = result.error().message();
        const std::string prefix = "Failed to connect to TWS/Gateway at " + sim->address() +
                                   " (client_id=" + std::to_string(id) + "): ";
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        EXPECT_NE(text.find(fc.error_part), std::string::npos) << text;
        const std::string hint = fc.hint;
        // The too-old server gets no hint, so neither hint's wording may appear anywhere in the
        // message.
        if (hint.empty()) {
            EXPECT_EQ(text.find("Check that TWS"), std::string::npos) << text;
            EXPECT_EQ(text.find("accepting API connections"), std::string::npos) << text;
        } else {
            EXPECT_TRUE(text.ends_with(hint)) << text;
        }
    }
}

TEST_F(IbkrConnect, RefusedConnectionAsksWhetherTwsIsRunning) {
    auto c = config();
    // config() is taken first because it reads sim->address(). Destroying the simulator closes its
    // port, so connect meets a refused connection and gets the not-running hint instead of the
    // rejected one.
    sim.reset();  // the port is closed now
    auto result = ibkr::connect(c);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("Connection refused"), std::string::npos)
        << result.error().message();
    EXPECT_TRUE(result.error().message().ends_with(not_running_hint)) << result.error().message();
}

// The hint is chosen by exact, case-sensitive substrings, and the rejected hint is checked first.
// "failed to fill whole buffer" or lowercase "connection reset" selects it, even when "Connection
// refused" also appears. "No connection could be made" selects the not-running hint. "Connection
// reset by peer" and lowercase "connection refused" match nothing and give an empty hint.
TEST(IbkrConnectHint, SubstringsAreTestedCaseSensitivelyInOrder) {
    EXPECT_EQ(ibkr::connect_failure_hint("failed to fill whole buffer"), rejected_hint);
    EXPECT_EQ(ibkr::connect_failure_hint("connection reset; Connection refused"), rejected_hint);
    EXPECT_EQ(ibkr::connect_failure_hint("No connection could be made"), not_running_hint);
    EXPECT_EQ(ibkr::connect_failure_hint("Connection reset by peer"), "");
    EXPECT_EQ(ibkr::connect_failure_hint("connection refused"), "");
}

// managed is the comma list TWS reports, configured is the account in config, accounts are the ids
// the snapshot must list, and selected is the account expected to become current.
struct SelectionCase {
    const char* managed;
    std::optional<std::string> configured;
    std::vector<std::string> accounts;
    std::string selected;
};

TEST_F(IbkrConnect, SelectsTheConfiguredAccountOnlyWhenTwsListsItExactly) {
    // Matching is exact. An unlisted, differently cased or space-padded configured id falls back
    // to the first listed account. Empty entries in "DU1,,DU2," are dropped from the list.
    const std::vector<SelectionCase> cases = {
        {"DU1,DU2", "DU2", {"DU1", "DU2"}, "DU2"},    {"DU1,DU2", std::nullopt, {"DU1", "DU2"}, "DU1"},
        {"DU1,DU2", "DU9", {"DU1", "DU2"}, "DU1"},    {"DU1,DU2", "du2", {"DU1", "DU2"}, "DU1"},
        {"DU1,,DU2,", " DU2", {"DU1", "DU2"}, "DU1"},
    };
    for (const auto& sc : cases) {
        SCOPED_TRACE(sc.managed + std::string(" / ") + sc.configured.value_or("none"));
        sim->set_managed_accounts(sc.managed);
        auto session = ibkr::connect(config(sc.configured));
        ASSERT_TRUE(session) << session.error().display();
        const auto& state = session->state;
        std::vector<std::string> ids;
        for (const auto& a : state.accounts) ids.push_back(a.id);
        EXPECT_EQ(ids, sc.accounts);
        ASSERT_TRUE(state.current_account);
        EXPECT_EQ(state.current_account->id, sc.selected);
        EXPECT_EQ(state.current_account->paper_money, true);
        auto handle = std::dynamic_pointer_cast<ibkr::IbkrHandle>(session->handle);
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle->account_id(), sc.selected);
        // The first snapshot reads Disconnected with connected false, even though the handle is
        // still live and is disconnected below.
        EXPECT_EQ(state.connection_status, "Disconnected");
        EXPECT_FALSE(state.connected);
        session->handle->disconnect();
    }
}

// A list of only commas leaves no account once empty entries are dropped, and connect fails with
// the message checked here.
TEST_F(IbkrConnect, NoManagedAccountsFails) {
    sim->set_managed_accounts(",,");
    auto result = ibkr::connect(config());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Error::config("No managed accounts returned by TWS"));
}

// managed accounts is never answered, so the 300 ms short_limit makes connect fail within the test
// with a Config error that mentions the time limit.
TEST_F(IbkrConnect, SilentManagedAccountsRequestFailsAtItsTimeLimit) {
    sim->set_unanswered(tws::outgoing::req_managed_accounts);
    ibkr::ConnectOptions options;
    options.client.answer_timeout = short_limit;
    auto result = ibkr::connect(config(), options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), Error::Kind::Config);
    EXPECT_EQ(result.error().message().rfind("Failed to get managed accounts: ", 0), 0u)
        << result.error().message();
    EXPECT_NE(result.error().message().find("time limit"), std::string::npos) << result.error().message();
}

// The first listed account, U1234567, is selected and reported with a false paper flag. Without
// allow_live the guard ends connect before positions, open orders or the account summary are
// requested.
TEST_F(IbkrConnect, LiveAccountIsRefusedBeforeAnythingIsFetched) {
    sim->set_managed_accounts("U1234567,DU1");
    sim->set_positions({position_row("U1234567", 1, "AAPL", 5, 100)});
    auto result = ibkr::connect(config());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Error::live_account_guard("U1234567", false));
    EXPECT_NE(result.error().display().find("paperMoney=Some(false)"), std::string::npos)
        << result.error().display();
    // Once the server has seen the session end, it has recorded every request of it.
    EXPECT_TRUE(server_sees_no_connection());
    EXPECT_FALSE(requested(tws::outgoing::req_positions));
    EXPECT_FALSE(requested(tws::outgoing::req_all_open_orders));
    EXPECT_FALSE(requested(tws::outgoing::req_account_summary));

    // The second argument sets allow_live, so the same account is accepted and its one position is
    // fetched.
    auto allowed = ibkr::connect(config(std::nullopt, true));
    ASSERT_TRUE(allowed) << allowed.error().display();
    ASSERT_TRUE(allowed->state.current_account);
    EXPECT_EQ(allowed->state.current_account->id, "U1234567");
    EXPECT_EQ(allowed->state.positions.size(), 1u);
    allowed->handle->disconnect();
}

TEST_F(IbkrConnect, EmptyAccountGivesAnEmptySnapshot) {
    auto session = ibkr::connect(config());
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_TRUE(session->state.positions.empty());
    EXPECT_TRUE(session->state.orders.empty());
    EXPECT_FALSE(session->state.metrics);
    EXPECT_TRUE(session->state.metrics_cache.empty());
    session->handle->disconnect();
}

// Positions are filtered by account and zero quantities are dropped. Of four rows, only DU1's AAPL
// and TSLA remain, with uid formed as account-conId, for example DU1-42. costBasis is quantity
// times cost: -10 * 20 = -200.
TEST_F(IbkrConnect, SnapshotHoldsPositionsOrdersAndMetricsOfTheSelectedAccount) {
    sim->set_managed_accounts("DU1,DU2");
    sim->set_positions({position_row("DU1", 42, "AAPL", 100, 150), position_row("DU2", 43, "MSFT", 5, 300),
                        position_row("DU1", 44, "IBM", 0, 120), position_row("DU1", 45, "TSLA", -10, 20)});
    // Read before connect, so these orders carry the client id that this connect will use.
    const int own_id = next_connect_client_id();
    sim->add_order({open_order(5, "DU1", "Submitted", own_id), 0, 0});
    sim->add_order({open_order(6, "DU2", "Submitted", own_id), 0, 0});
    // Only DU1's rows count. Its repeated NetLiquidation gives the later value, 100001. Equity
    // stays unset, with "n/a" given for EquityWithLoanValue, and availableFunds stays unset with
    // no AvailableFunds row.
    sim->set_account_summary(
        {summary_row("DU1", "NetLiquidation", "100000.5"), summary_row("DU1", "AccountType", "INDIVIDUAL"),
         summary_row("DU2", "BuyingPower", "5"), summary_row("DU1", "BuyingPower", "400000"),
         summary_row("DU1", "EquityWithLoanValue", "n/a"), summary_row("DU1", "NetLiquidation", "100001")});
    auto session = ibkr::connect(config());
    ASSERT_TRUE(session) << session.error().display();
    const auto& state = session->state;

    ASSERT_EQ(state.positions.size(), 2u);
    EXPECT_EQ(state.positions[0].uid, "DU1-42");
    EXPECT_EQ(state.positions[0].symbol, "AAPL");
    EXPECT_EQ(state.positions[1].uid, "DU1-45");
    EXPECT_EQ(state.positions[1].quantity, -10);
    EXPECT_EQ(state.positions[1].cost, 20);
    EXPECT_EQ(state.positions[1].costBasis, -200);

    // Open orders of the selected account only.
    ASSERT_EQ(state.orders.size(), 1u);
    EXPECT_EQ(state.orders[0].orderId, "5");
    EXPECT_EQ(state.orders[0].account, "DU1");

    ASSERT_TRUE(state.metrics);
    EXPECT_EQ(state.metrics->netLiquidation, 100001);
    // This is DU1's BuyingPower of 400000, not DU2's 5.
    EXPECT_EQ(state.metrics->stockBuyingPower, 400000);
    EXPECT_FALSE(state.metrics->equity);
    EXPECT_FALSE(state.metrics->availableFunds);

    // In the summary request, fields[3] is the group, All, and fields[4] is the full tag list,
    // compared character for character.
    auto summary = sim->wait_for_request(tws::outgoing::req_account_summary, long_wait);
    ASSERT_TRUE(summary);
    ASSERT_GE(summary->fields.size(), 5u);
    EXPECT_EQ(summary->fields[3], "All");
    EXPECT_EQ(
        summary->fields[4],
        "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
        "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,"
        "MaintMarginReq,AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,"
        "FullAvailableFunds,FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,"
        "LookAheadMaintMarginReq,LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,"
        "DayTradesRemaining,Leverage,$LEDGER:ALL");
    // From the third field on, the PnL request names the selected account, DU1, followed by one
    // empty field.
    auto pnl = sim->wait_for_request(tws::outgoing::req_pnl, long_wait);
    ASSERT_TRUE(pnl);
    EXPECT_EQ(std::vector<std::string>(pnl->fields.begin() + 2, pnl->fields.end()),
              (std::vector<std::string>{"DU1", ""}));
    session->handle->disconnect();
}

// Order 5's status arrives after its open order and leaves no fill figures. Order 6's status,
// followed by an error notice, arrives before its open order, and its figures (2 filled, 8
// remaining, 99 average) are kept. Both orders report WORKING.
TEST_F(IbkrConnect, OpenOrderBeforeItsStatusHasNoFillFigures) {
    sim->set_answer(tws::outgoing::req_all_open_orders, [](const pelbrook::sim::TwsRequest&) {
        return pelbrook::sim::encode_open_order(open_order(5, "DU123", "Submitted")) +
               pelbrook::sim::encode_order_status(order_status(5, "Filled", 10, 0, 151)) +
               pelbrook::sim::encode_order_status(order_status(6, "Submitted", 2, 8, 99)) +
               pelbrook::sim::encode_error(6, 399, "Order Message: warning") +
               pelbrook::sim::encode_open_order(open_order(6, "DU123", "PreSubmitted")) +
               pelbrook::sim::encode_open_order_end();
    });
    // A bare client on handle_client_id, so fetch_open_orders runs without a full connect.
    auto client = this->client();
    ASSERT_TRUE(client);
    ibkr::OrderSightings sightings;
    auto orders = ibkr::fetch_open_orders(*client, "DU123", sightings);
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].status, "WORKING");
    EXPECT_FALSE(orders[0].filledQuantity);
    EXPECT_FALSE(orders[0].averagePrice);
    EXPECT_EQ(orders[1].status, "WORKING");
    EXPECT_EQ(orders[1].filledQuantity, 2);
    EXPECT_EQ(orders[1].remainingQuantity, 8);
    EXPECT_EQ(orders[1].averagePrice, 99);
}

// All three snapshot requests go unanswered. With the 300 ms limit, the fetchers give empty lists
// and no summary rather than an error.
TEST_F(IbkrConnect, SilentSnapshotRequestsEndAtTheirTimeLimit) {
    for (int msg : {tws::outgoing::req_positions, tws::outgoing::req_all_open_orders,
                    tws::outgoing::req_account_summary}) {
        sim->set_unanswered(msg);
    }
    auto client = this->client(short_limit);
    ASSERT_TRUE(client);
    ibkr::OrderSightings sightings;
    EXPECT_TRUE(ibkr::fetch_positions(*client, "DU123").empty());
    EXPECT_TRUE(ibkr::fetch_open_orders(*client, "DU123", sightings).empty());
    EXPECT_FALSE(ibkr::fetch_account_summary(*client, "DU123"));
}

}  // namespace
