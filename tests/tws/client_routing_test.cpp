/*
 * Checks that tws::Client routes each answer from the simulated server to the request that asked
 * for it, and that errors, notices, silence and closing reach the right streams. Each test sets up
 * the simulator through `sim` before calling `connect()`, then reads streams with `next`, `drain`
 * or `read_until`. It checks what the client sent with `sim->wait_for_request`, whose `fields`
 * hold the outgoing message's fields in order. The cases cover account lists, request-id routing
 * under concurrency, errors for requests with and without ids, unknown messages, liveness through
 * `last_heard`, and unblocking on close or timeout.
 */
#include <gtest/gtest.h>

#include <thread>

#include "sim/tws/server_messages.hpp"
#include "tests/tws/sim_fixture.hpp"
#include "tws/src/wire.hpp"

namespace {

using namespace std::string_literals;
using IdKind = tws::Next<int>::Kind;

// Builds a USD stock position for the given account and contract id; the tests compare the symbol
// and quantity after the round trip.
tws::Position position(std::string account, int con_id, std::string symbol, double quantity, double cost) {
    tws::Position p;
    p.account = std::move(account);
    p.contract.con_id = con_id;
    p.contract.symbol = std::move(symbol);
    p.contract.sec_type = "STK";
    p.contract.currency = "USD";
    p.position = quantity;
    p.avg_cost = cost;
    return p;
}

// Builds USD stock details whose long name is the symbol plus " INC", with two trading-hours
// entries, the second a closed day, so a round trip can be compared entry for entry.
tws::ContractDetails details(std::string symbol, int con_id) {
    tws::ContractDetails d;
    d.contract.symbol = std::move(symbol);
    d.contract.sec_type = "STK";
    d.contract.con_id = con_id;
    d.contract.currency = "USD";
    d.min_tick = 0.01;
    d.long_name = d.contract.symbol + " INC";
    d.trading_hours = {"20250102:0400-20250102:2000", "20250103:CLOSED"};
    return d;
}

using ClientRouting = SimTest;

// The list "DU123, U456,,DU9," splits on commas into five pieces; the piece between the two commas
// and the one after the trailing comma are dropped, but the space before U456 is kept, leaving
// three accounts in one item.
TEST_F(ClientRouting, ManagedAccountsDropEmptyPiecesOnly) {
    sim->set_managed_accounts("DU123, U456,,DU9,");
    auto client = connect();
    ASSERT_TRUE(client);
    auto stream = client->managed_accounts();
    ASSERT_TRUE(stream);
    auto got = drain(*stream);
    EXPECT_EQ(got.end, tws::Next<tws::ManagedAccounts>::Kind::Ended);
    ASSERT_EQ(got.items.size(), 1u);
    EXPECT_EQ(got.items[0].accounts, (std::vector<std::string>{"DU123", " U456", "DU9"}));
}

TEST_F(ClientRouting, AccountSummaryRowsThenEndAndCancel) {
    sim->set_account_summary({{0, "DU123", "AccountType", "INDIVIDUAL", ""},
                              {0, "DU123", "NetLiquidation", "1000000.00", "USD"},
                              {0, "DU999", "NetLiquidation", "5.00", "USD"}});
    auto client = connect();
    ASSERT_TRUE(client);
    auto stream = client->account_summary("All", "AccountType,NetLiquidation");
    ASSERT_TRUE(stream);
    std::vector<tws::AccountSummaryRow> rows;
    bool ended = false;
    // Rows and the end marker arrive as alternatives of one item type on the same stream, so the
    // loop collects rows until the end alternative shows up; asserting Item on each read prints
    // the error if the stream fails or times out instead.
    while (!ended) {
        auto next = stream->next(long_wait);
        ASSERT_EQ(next.kind, tws::Next<tws::AccountSummaryItem>::Kind::Item) << next.error.message;
        if (auto* row = std::get_if<tws::AccountSummaryRow>(&*next.item)) rows.push_back(*row);
        ended = std::holds_alternative<tws::AccountSummaryEnd>(*next.item);
    }
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].tag, "AccountType");
    EXPECT_EQ(rows[0].value, "INDIVIDUAL");
    // The DU999 row is delivered too: the client passes on every row for the request rather than
    // filtering by account.
    EXPECT_EQ(rows[2].account, "DU999");

    auto request = sim->wait_for_request(tws::outgoing::req_account_summary, long_wait);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->fields[3], "All");
    EXPECT_EQ(request->fields[4], "AccountType,NetLiquidation");
    stream->cancel();
    auto cancel = sim->wait_for_request(tws::outgoing::cancel_account_summary, long_wait);
    ASSERT_TRUE(cancel);
    // Field 2 carries the request id in both messages, so the cancel must name the id the request
    // used.
    EXPECT_EQ(cancel->fields[2], request->fields[2]);
}

// Eight threads run five rounds each, each asking for its own symbol. Because every symbol has
// contract id 1000 plus its index, an answer routed to another thread's request shows up as a
// wrong id.
TEST_F(ClientRouting, ConcurrentRequestsGetTheirOwnAnswers) {
    std::vector<tws::ContractDetails> all;
    for (int i = 0; i < 8; ++i) all.push_back(details("SYM" + std::to_string(i), 1000 + i));
    sim->set_contract_details(all);
    sim->set_positions({position("DU123", 265598, "AAPL", 100, 150.5)});
    auto client = connect();
    ASSERT_TRUE(client);

    // Each thread writes only its own slot, and the main thread reads them after join, so no lock
    // is needed; an empty slot means all five rounds passed.
    std::vector<std::string> failures(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                tws::Contract c;
                c.symbol = "SYM" + std::to_string(i);
                c.sec_type = "STK";
                auto stream = client->contract_details(c);
                if (!stream) {
                    failures[i] = stream.error().message;
                    return;
                }
                auto got = drain(*stream);
                if (got.end != tws::Next<tws::ContractDetails>::Kind::Ended || got.items.size() != 1 ||
                    got.items[0].contract.con_id != 1000 + i) {
                    failures[i] = "wrong answer for SYM" + std::to_string(i);
                    return;
                }
                // Positions requests carry no id, so these snapshots from eight threads depend on
                // answers being matched in turn.
                auto positions = client->positions();
                if (!positions) {
                    failures[i] = positions.error().message;
                    return;
                }
                // Exactly two reads are expected, the one configured position and then its end; a
                // Failed read or an end arriving first counts as a failure.
                auto first = positions->next(long_wait);
                auto second = positions->next(long_wait);
                if (first.kind != tws::Next<tws::PositionsItem>::Kind::Item ||
                    !std::holds_alternative<tws::Position>(*first.item) ||
                    second.kind != tws::Next<tws::PositionsItem>::Kind::Item ||
                    !std::holds_alternative<tws::PositionEnd>(*second.item)) {
                    failures[i] = "positions snapshot not exactly one row and its end";
                    return;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(failures[i], "") << "thread " << i;
}

TEST_F(ClientRouting, TradingHoursAndLongNameArriveDecoded) {
    auto d = details("AAPL", 265598);
    // The long name carries a backslash-u escape as plain text, and the client must hand it back
    // as the UTF-8 bytes checked below.
    d.long_name = "CAF\\u00c9 INC";
    sim->set_contract_details({d});
    auto client = connect();
    ASSERT_TRUE(client);
    tws::Contract c;
    c.symbol = "AAPL";
    auto stream = client->contract_details(c);
    ASSERT_TRUE(stream);
    auto got = drain(*stream);
    ASSERT_EQ(got.items.size(), 1u);
    EXPECT_EQ(got.items[0].long_name, "CAF\xc3\x89 INC");
    EXPECT_EQ(got.items[0].trading_hours, d.trading_hours);
}

// One case of RequestErrors. msg_id names the outgoing message the simulator answers with an error
// of `code`. With msg_id 0 nothing is configured, so the failure must come from the simulator's
// own answer to a symbol it has no details for.
struct FailingRequest {
    std::string name;
    int msg_id;
    int code;
    std::function<bool(tws::Client&)> run;  // true when the request failed with the code
};

class RequestErrors : public SimTest, public ::testing::WithParamInterface<FailingRequest> {};

// Returns true only if the request was sent, its stream ended Failed, and the error text contains
// "TWS error " followed by the code; a send failure or a normal end gives false.
template <typename T>
bool fails_with(tws::Result<tws::Stream<T>> stream, int code) {
    if (!stream) return false;
    auto got = drain(*stream);
    return got.end == tws::Next<T>::Kind::Failed &&
           got.error.find("TWS error " + std::to_string(code)) != std::string::npos;
}

// Runs one request case, then asks the same client for managed accounts: getting the one item
// shows that the error failed only that request and the connection kept working.
TEST_P(RequestErrors, ErrorNoticeForTheRequestIdFailsIt) {
    if (GetParam().msg_id != 0)
        sim->set_request_error(GetParam().msg_id, GetParam().code, "Error validating request");
    auto client = connect();
    ASSERT_TRUE(client);
    EXPECT_TRUE(GetParam().run(*client));
    // The connection lives on and answers the next request.
    auto accounts = client->managed_accounts();
    ASSERT_TRUE(accounts);
    EXPECT_EQ(drain(*accounts).items.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    ByRequest, RequestErrors,
    ::testing::Values(FailingRequest{"MatchingSymbols", tws::outgoing::req_matching_symbols, 321,
                                     [](tws::Client& c) {
                                         return fails_with(c.matching_symbols("AAPL"), 321);
                                     }},
                      FailingRequest{"AccountSummary", tws::outgoing::req_account_summary, 322,
                                     [](tws::Client& c) {
                                         return fails_with(c.account_summary("All", "NetLiquidation"), 322);
                                     }},
                      FailingRequest{"PnL", tws::outgoing::req_pnl, 321,
                                     [](tws::Client& c) { return fails_with(c.pnl("DU999", ""), 321); }},
                      FailingRequest{"UnknownContract", 0, 200,
                                     [](tws::Client& c) {
                                         tws::Contract none;
                                         none.symbol = "NOPE";
                                         return fails_with(c.contract_details(none), 200);
                                     }}),
    [](const auto& info) { return info.param.name; });

// Positions and open orders carry no request id: TWS answers them in turn, and an error with
// no id answers the oldest one still owed its end. It fails that request alone; the requests
// sent after it get their own answers, not shifted by one.
TEST_F(ClientRouting, AnErrorAnswerFailsThatWideRequestAlone) {
    // The trailing 1 lets each configured error answer only once, so the later positions and
    // open-orders requests are answered normally.
    sim->set_positions({position("DU123", 265598, "AAPL", 100, 150.5)});
    sim->set_request_error(tws::outgoing::req_positions, 321, "Error validating request", 1);
    sim->set_request_error(tws::outgoing::req_all_open_orders, 322, "Error processing request", 1);
    auto client = connect();
    ASSERT_TRUE(client);
    // All four requests go out before any is read, so both errors arrive while every request is
    // still owed its end. With the interleaved order, an error matched to the wrong request, or
    // shifted by one, would fail the second positions or orders stream instead.
    auto failed_positions = client->positions();
    auto failed_orders = client->all_open_orders();
    auto positions = client->positions();
    auto orders = client->all_open_orders();
    ASSERT_TRUE(failed_positions && failed_orders && positions && orders);

    auto first = drain(*failed_positions);
    EXPECT_EQ(first.end, tws::Next<tws::PositionsItem>::Kind::Failed);
    EXPECT_EQ(first.error, "TWS error 321: Error validating request");
    EXPECT_TRUE(first.items.empty());
    auto second = drain(*failed_orders);
    EXPECT_EQ(second.end, tws::Next<tws::OpenOrdersItem>::Kind::Failed);
    EXPECT_EQ(second.error, "TWS error 322: Error processing request");

    // The second positions request still gets the configured row and its end, and the orders
    // stream ends normally.
    auto row = positions->next(long_wait);
    ASSERT_EQ(row.kind, tws::Next<tws::PositionsItem>::Kind::Item) << row.error.message;
    EXPECT_EQ(std::get<tws::Position>(*row.item).contract.symbol, "AAPL");
    auto end = positions->next(long_wait);
    ASSERT_EQ(end.kind, tws::Next<tws::PositionsItem>::Kind::Item) << end.error.message;
    EXPECT_TRUE(std::holds_alternative<tws::PositionEnd>(*end.item));
    EXPECT_EQ(drain(*orders).end, tws::Next<tws::OpenOrdersItem>::Kind::Ended);
    EXPECT_TRUE(client->is_connected());
}

TEST_F(ClientRouting, InformationalNoticesAreNotFailures) {
    sim->set_symbol_samples({tws::ContractDescription{}});
    auto client = connect();
    ASSERT_TRUE(client);
    auto pnl = client->pnl("DU123", "");
    ASSERT_TRUE(pnl);
    auto request = sim->wait_for_request(tws::outgoing::req_pnl, long_wait);
    ASSERT_TRUE(request);
    // The PnL request's id is read from field 1 of what the client sent, so one notice can be
    // aimed at exactly this stream.
    int req_id = std::stoi(request->fields[1]);
    // Notices go out with id -1, meaning no request, and with the PnL stream's own id; none of
    // them may fail the stream.
    sim->send_notice(-1, 2104, "Market data farm connection is OK:usfarm");
    sim->send_notice(req_id, 2137, "The closing price is a reference price");
    sim->send_notice(-1, 1102, "Connectivity between IB and TWS has been restored - data maintained.");
    sim->push_pnl({0, 12.5, std::nullopt, 3.0});
    // The first item must be the pushed PnL; had any notice failed the stream, the kind would be
    // Failed and its message would be printed.
    auto next = pnl->next(long_wait);
    ASSERT_EQ(next.kind, tws::Next<tws::PnL>::Kind::Item) << next.error.message;
    EXPECT_EQ(next.item->daily_pnl, 12.5);
    // A value sent as absent comes out as nullopt, not as zero.
    EXPECT_EQ(next.item->unrealized_pnl, std::nullopt);
    EXPECT_EQ(next.item->realized_pnl, 3.0);
    pnl->cancel();
    auto cancel = sim->wait_for_request(tws::outgoing::cancel_pnl, long_wait);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->fields[1], request->fields[1]);
}

TEST_F(ClientRouting, PositionsKeepStreamingAfterTheirEnd) {
    // The second position is short, with quantity -5 for another account, and it is read past by
    // read_until.
    sim->set_positions({position("DU123", 1, "A", 10, 1), position("U456", 2, "B", -5, 2)});
    auto client = connect();
    ASSERT_TRUE(client);
    auto stream = client->positions();
    ASSERT_TRUE(stream);
    auto end = read_until(
        *stream, [](const tws::PositionsItem& i) { return std::holds_alternative<tws::PositionEnd>(i); });
    ASSERT_TRUE(end);
    // After the snapshot's end the stream stays open, so a later update with quantity 0 arrives on
    // it until the stream is cancelled.
    sim->push_position(position("DU123", 1, "A", 0, 0));
    auto update = stream->next(long_wait);
    ASSERT_EQ(update.kind, tws::Next<tws::PositionsItem>::Kind::Item);
    EXPECT_EQ(std::get<tws::Position>(*update.item).position, 0.0);
    stream->cancel();
    EXPECT_TRUE(sim->wait_for_request(tws::outgoing::cancel_positions, long_wait));
}

// Sends three frames whose message ids the client does not decode. The reader must skip each one
// by its framed length, so a later request is still answered and the connection stays up.
TEST_F(ClientRouting, UnknownMessagesAreSkippedByTheirLength) {
    auto client = connect();
    ASSERT_TRUE(client);
    sim->send_raw(pelbrook::sim::frame_fields({"105", "1", "1735808400"}));
    sim->send_raw(pelbrook::sim::frame_fields({"100", "17", "1234567890", "1"}));
    // An unknown message is never decoded, so what its body holds does not matter.
    sim->send_raw(tws::frame_payload("101\0not a number\0cut"s));
    auto accounts = client->managed_accounts();
    ASSERT_TRUE(accounts);
    EXPECT_EQ(drain(*accounts).items.size(), 1u);
    EXPECT_TRUE(client->is_connected());
}

// TWS has no heartbeat: the current-time answer, like any message, is what shows the server
// alive, and a stopped server with its socket still open shows as a clock that stands still.
TEST_F(ClientRouting, CurrentTimeAnswersMoveLastHeardUntilTheServerFallsSilent) {
    auto client = connect();
    ASSERT_TRUE(client);
    // Polls every 5 ms until last_heard passes `before` or long_wait runs out, and reports whether
    // it moved; a single check could run ahead of the answer, which arrives asynchronously.
    auto heard_after = [&](std::chrono::steady_clock::time_point before) {
        const auto until = std::chrono::steady_clock::now() + long_wait;
        while (client->last_heard() <= before && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return client->last_heard() > before;
    };
    auto before = client->last_heard();
    ASSERT_TRUE(client->request_current_time());
    EXPECT_TRUE(sim->wait_for_request(tws::outgoing::req_current_time, long_wait));
    EXPECT_TRUE(heard_after(before));

    // Whatever was already on its way when the server fell silent arrives first.
    sim->set_silent(true);
    // Sampling `before` only after this pause keeps a message that was already in flight from
    // looking like an answer given during silence.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    before = client->last_heard();
    ASSERT_TRUE(client->request_current_time());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // After 300 ms of silence the clock has not moved, yet the client still reports itself
    // connected: silence alone does not drop the connection.
    EXPECT_EQ(client->last_heard(), before);
    EXPECT_TRUE(client->is_connected());

    sim->set_silent(false);
    // Once the server speaks again, last_heard moves past the value it had during the silence.
    EXPECT_TRUE(heard_after(before));
}

TEST_F(ClientRouting, PeerClosingEndsEveryStream) {
    auto client = connect();
    ASSERT_TRUE(client);
    auto pnl = client->pnl("DU123", "");
    auto updates = client->order_updates();
    ASSERT_TRUE(pnl && updates);
    // Closing the server side must end both open streams with Failed within long_wait, rather than
    // leaving them waiting, and turn is_connected false.
    sim->drop_connections();
    EXPECT_EQ(pnl->next(long_wait).kind, tws::Next<tws::PnL>::Kind::Failed);
    EXPECT_EQ(updates->next(long_wait).kind, tws::Next<tws::OrderUpdate>::Kind::Failed);
    EXPECT_FALSE(client->is_connected());
}

// A thread blocked on a stream must come back when the client goes away, whether by an
// explicit close or by its last owner letting go.
class ClosingUnblocks : public SimTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClosingUnblocks, BlockedPnlAndPositionsReadsReturn) {
    // The positions request is never answered, and no PnL is pushed, so both reads below can only
    // block.
    sim->set_unanswered(tws::outgoing::req_positions);
    auto client = connect();
    ASSERT_TRUE(client);
    auto pnl = client->pnl("DU123", "");
    auto positions = client->positions();
    ASSERT_TRUE(pnl && positions);
    // Waiting until positions has reached the server ensures the close happens after the request
    // is out, not before it is sent.
    ASSERT_TRUE(sim->wait_for_request(tws::outgoing::req_positions, long_wait));

    // The reader threads write these, and they are read only after join, so no lock is needed.
    tws::Next<tws::PnL>::Kind pnl_end{};
    tws::Next<tws::PositionsItem>::Kind positions_end{};
    // The ten-minute limit means only the close can free these readers; if it does not, the joins
    // hang.
    std::thread pnl_reader([&] { pnl_end = pnl->next(std::chrono::minutes(10)).kind; });
    std::thread positions_reader([&] { positions_end = positions->next(std::chrono::minutes(10)).kind; });
    // The parameter chooses between an explicit close and resetting the test's owning pointer;
    // both must end each blocked read with Failed.
    if (GetParam()) {
        client->close();
    } else {
        client.reset();
    }
    pnl_reader.join();
    positions_reader.join();
    EXPECT_EQ(pnl_end, tws::Next<tws::PnL>::Kind::Failed);
    EXPECT_EQ(positions_end, tws::Next<tws::PositionsItem>::Kind::Failed);
    // Cancelling after the connection is gone is harmless.
    pnl->cancel();
    positions->cancel();
}

INSTANTIATE_TEST_SUITE_P(ByCloseOrLastOwner, ClosingUnblocks, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ExplicitClose" : "LastOwnerGone"; });

TEST_F(ClientRouting, UnansweredRequestFailsAtItsTimeLimit) {
    // Matching-symbols requests go unanswered. A client built here with a 50 ms answer limit must
    // fail the stream with a message naming the time limit.
    sim->set_unanswered(tws::outgoing::req_matching_symbols);
    tws::ClientOptions options;
    options.answer_timeout = std::chrono::milliseconds(50);
    // Discards the client's diagnostic text.
    options.diagnostic = [](const std::string&) {};
    auto client = tws::Client::connect(sim->address(), 3, options);
    ASSERT_TRUE(client);
    auto stream = (*client)->matching_symbols("AAPL");
    ASSERT_TRUE(stream);
    auto got = drain(*stream);
    EXPECT_EQ(got.end, tws::Next<tws::SymbolSamples>::Kind::Failed);
    EXPECT_NE(got.error.find("within the time limit"), std::string::npos) << got.error;
}

}  // namespace
