/*
 * Tests IbkrHandle's lookups, refreshes and disconnect against a TWS simulator; the fixture builds
 * each handle on a fresh client with handle_client_id. description and details build the records
 * the simulator returns for symbol search and for contract details. The failure tests share one
 * handle with a short answer limit across their cases and reset the simulator before each script.
 * They expect Config errors whose message starts with a fixed prefix. Refresh is checked to follow
 * switch_account, and disconnect is checked to close the session for every holder of the client.
 */
#include <gtest/gtest.h>

#include "tests/support/order_requests.hpp"

#include <functional>
#include <string>
#include <vector>

#include "tests/core/ibkr/connect_test_support.hpp"

namespace {

using namespace ibkr_test;
using pelbrook::Error;
namespace ibkr = pelbrook::ibkr;
namespace sim = pelbrook::sim;

using IbkrLookup = IbkrSimTest;

// Search sample in USD. An empty text comes back from search_symbol as no description, as the
// second sample below shows.
tws::ContractDescription description(std::int32_t con_id, std::string symbol, std::string sec_type,
                                     std::string text) {
    tws::ContractDescription d;
    d.contract.con_id = con_id;
    d.contract.symbol = std::move(symbol);
    d.contract.sec_type = std::move(sec_type);
    d.contract.currency = "USD";
    d.contract.description = std::move(text);
    return d;
}

// Stock on SMART in USD with two fixed trading-hours sessions, which get_instrument_info joins
// with "; ".
tws::ContractDetails details(std::int32_t con_id, std::string symbol, std::string long_name,
                             double min_tick) {
    tws::ContractDetails d;
    d.contract.con_id = con_id;
    d.contract.symbol = std::move(symbol);
    d.contract.sec_type = "STK";
    d.contract.currency = "USD";
    d.contract.exchange = "SMART";
    d.long_name = std::move(long_name);
    d.min_tick = min_tick;
    d.trading_hours = {"20250102:0930-20250102:1600", "20250103:CLOSED"};
    return d;
}

// The query, with its spaces and lowercase, reaches TWS as given. Results keep the server's order
// and map STK to Stock, OPT to Option and any other code to Other("code").
TEST_F(IbkrLookup, SearchSymbolPassesTheQueryUnchangedAndKeepsTheOrder) {
    sim->set_symbol_samples({description(265598, "AAPL", "STK", "APPLE INC"),
                             description(1, "AAPL", "OPT", ""), description(2, "AAPL", "XYZ", "odd")});
    auto handle = this->handle();
    auto found = handle->search_symbol(" aapl ");
    ASSERT_TRUE(found) << found.error().display();
    ASSERT_EQ(found->size(), 3u);
    EXPECT_EQ((*found)[0].id, "265598");
    EXPECT_EQ((*found)[0].description, "APPLE INC");
    EXPECT_EQ((*found)[0].security_type, "Stock");
    EXPECT_FALSE((*found)[1].description);
    EXPECT_EQ((*found)[1].security_type, "Option");
    EXPECT_EQ((*found)[2].security_type, "Other(\"XYZ\")");
    auto request = sim->wait_for_request(tws::outgoing::req_matching_symbols, long_wait);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->fields.back(), " aapl ");

    // An empty sample list gives an empty success, not an error.
    sim->set_symbol_samples({});
    auto none = handle->search_symbol("ZZZZ");
    ASSERT_TRUE(none) << none.error().display();
    EXPECT_TRUE(none->empty());
}

TEST_F(IbkrLookup, SearchSymbolFailures) {
    struct Case {
        const char* name;
        std::function<void(sim::TwsSim&)> script;
        const char* part;
    };
    // An error notice passes its text into the message. An answer of another message type in place
    // of the samples fails with any text, hence the empty part. Silence fails with "time limit".
    const std::vector<Case> cases = {
        {"error notice",
         [](auto& s) { s.set_request_error(tws::outgoing::req_matching_symbols, 321, "bad pattern"); },
         "bad pattern"},
        {"other message in its place",
         [](auto& s) {
             s.set_answer(tws::outgoing::req_matching_symbols, [](const sim::TwsRequest& r) {
                 // fields[1] is the request id of the matching-symbols request, so the
                 // contract-data-end reply is addressed to that request.
                 return sim::encode_contract_data_end(std::stoi(r.fields[1]));
             });
         },
         ""},
        {"silence", [](auto& s) { s.set_unanswered(tws::outgoing::req_matching_symbols); }, "time limit"},
    };
    // One handle with the 300 ms limit serves every case.
    auto handle = this->handle("DU123", short_limit);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->reset();
        c.script(*sim);
        auto found = handle->search_symbol("AAPL");
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().kind(), Error::Kind::Config);
        EXPECT_EQ(found.error().message().rfind("Symbol search failed: ", 0), 0u) << found.error().message();
        EXPECT_NE(found.error().message().find(c.part), std::string::npos) << found.error().message();
    }
}

// Both records arrive, but only the first, 265598, is converted; the second's name and 0.5 tick
// never appear.
TEST_F(IbkrLookup, InstrumentInfoConvertsTheFirstRecordOnly) {
    auto second = details(2, "AAPL", "SECOND", 0.5);
    sim->set_contract_details({details(265598, "AAPL", "APPLE INC", 0.01), second});
    auto handle = this->handle();
    auto info = handle->get_instrument_info("AAPL");
    ASSERT_TRUE(info) << info.error().display();
    EXPECT_EQ(info->id, "265598");
    EXPECT_EQ(info->symbol, "AAPL");
    EXPECT_EQ(info->description, "APPLE INC");
    EXPECT_EQ(info->type, "Stock");
    EXPECT_EQ(info->currency, "USD");
    EXPECT_EQ(info->priceIncrement, 0.01);
    EXPECT_EQ(info->tradingHours, "20250102:0930-20250102:1600; 20250103:CLOSED");
    auto request = sim->wait_for_request(tws::outgoing::req_contract_data, long_wait);
    ASSERT_TRUE(request);
    // A plain symbol is requested as a stock: fields[4] holds the symbol and fields[5] holds STK.
    EXPECT_EQ(request->fields[4], "AAPL");
    EXPECT_EQ(request->fields[5], "STK");
}

TEST_F(IbkrLookup, InstrumentInfoFailures) {
    struct Case {
        const char* name;
        std::function<void(sim::TwsSim&)> script;
        std::string prefix;
        std::string part;
    };
    const std::vector<Case> cases = {
        {"empty answer",
         [](auto& s) {
             s.set_answer(tws::outgoing::req_contract_data, [](const sim::TwsRequest& r) {
                 // For contract data, the request id sits in fields[2], one field later than for
                 // symbol search.
                 return sim::encode_contract_data_end(std::stoi(r.fields[2]));
             });
         },
         "No contract found for XYZ", ""},
        {"no security definition", [](auto&) {}, "Contract details failed: ", "200"},
        {"silence", [](auto& s) { s.set_unanswered(tws::outgoing::req_contract_data); },
         "Contract details failed: ", "time limit"},
    };
    auto handle = this->handle("DU123", short_limit);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->reset();
        c.script(*sim);
        auto info = handle->get_instrument_info("XYZ");
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error().kind(), Error::Kind::Config);
        EXPECT_EQ(info.error().message().rfind(c.prefix, 0), 0u) << info.error().message();
        EXPECT_NE(info.error().message().find(c.part), std::string::npos) << info.error().message();
    }
}

// Refresh uses the account that is current at call time: after the switch, only DU2's position and
// order come back. A switch to an account TWS does not list is still accepted and yields no
// positions.
TEST_F(IbkrLookup, RefreshReadsTheCurrentAccountAfterASwitch) {
    sim->set_positions({position_row("DU1", 42, "AAPL", 100, 150), position_row("DU2", 43, "MSFT", 5, 300)});
    sim->add_order({open_order(5, "DU1", "Submitted"), 0, 0});
    sim->add_order({open_order(6, "DU2", "Submitted"), 0, 0});
    auto handle = this->handle("DU1");
    EXPECT_EQ(handle->get_positions().value().at(0).symbol, "AAPL");
    ASSERT_TRUE(handle->switch_account("DU2"));
    EXPECT_EQ(handle->account_id(), "DU2");
    auto positions = handle->get_positions();
    ASSERT_TRUE(positions);
    ASSERT_EQ(positions->size(), 1u);
    EXPECT_EQ((*positions)[0].symbol, "MSFT");
    auto orders = handle->get_orders();
    ASSERT_TRUE(orders);
    ASSERT_EQ(orders->size(), 1u);
    EXPECT_EQ((*orders)[0].orderId, "6");

    ASSERT_TRUE(handle->switch_account("NOT-LISTED"));
    EXPECT_TRUE(handle->get_positions().value().empty());
}

// Unlike the snapshot fetchers, which return empty lists on silence, the handle's refreshes fail
// with a prefixed error.
TEST_F(IbkrLookup, SilentRefreshFailsInsteadOfEmptyingTheTables) {
    sim->set_unanswered(tws::outgoing::req_positions);
    sim->set_unanswered(tws::outgoing::req_all_open_orders);
    auto handle = this->handle("DU123", short_limit);
    auto positions = handle->get_positions();
    ASSERT_FALSE(positions);
    EXPECT_EQ(positions.error().message().rfind("Failed to fetch positions: ", 0), 0u)
        << positions.error().message();
    auto orders = handle->get_orders();
    ASSERT_FALSE(orders);
    EXPECT_EQ(orders.error().message().rfind("Failed to fetch open orders: ", 0), 0u)
        << orders.error().message();
}

// A second disconnect still sets the flag but logs that the client is already gone. Afterwards,
// calls that need the client fail with "IBKR client disconnected". Argument checks still win
// first: a non-numeric order id, or close_position's redirect to close_symbol_position.
// switch_account, subscribe_quotes and request_order_history still succeed.
TEST_F(IbkrLookup, EveryOperationAfterDisconnectFailsAfterItsArgumentChecks) {
    auto handle = this->handle();
    EXPECT_EQ(handle->broker_name(), "ibkr");
    testing::internal::CaptureStderr();
    handle->disconnect();
    handle->disconnect();
    std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines,
              "[ibkr] disconnect: setting shutdown flag\n"
              "[ibkr] disconnect: client dropped, subscriptions will unblock\n"
              "[ibkr] disconnect: setting shutdown flag\n"
              "[ibkr] disconnect: client already gone\n");
    EXPECT_TRUE(handle->shutdown_flag()->load());

    const Error gone = Error::config("IBKR client disconnected");
    EXPECT_EQ(handle->client().error(), gone);
    EXPECT_EQ(handle->place_order(pelbrook::testing::limit("AAPL", pelbrook::Side::Buy, "1", "10")).error(),
              gone);
    EXPECT_EQ(handle->cancel_order("DU123", "5").error(), gone);
    EXPECT_EQ(handle->cancel_order("DU123", "x5").error(), Error::config("Invalid order ID: x5"));
    EXPECT_EQ(handle->close_position("p", "AAPL").error(),
              Error::config("Use close_symbol_position for AAPL instead"));
    EXPECT_EQ(handle->search_symbol("AAPL").error(), gone);
    EXPECT_EQ(handle->get_instrument_info("AAPL").error(), gone);
    EXPECT_EQ(handle->get_positions().error(), gone);
    EXPECT_EQ(handle->get_orders().error(), gone);
    EXPECT_TRUE(handle->switch_account("DU9"));
    EXPECT_TRUE(handle->subscribe_quotes({"AAPL"}));
    EXPECT_TRUE(handle->request_order_history(0, 1));
    EXPECT_EQ(handle->broker_name(), "ibkr");
}

// disconnect closes the connection itself, not only the handle's reference. A client held
// elsewhere reports not connected, its order-update subscription ends as Failed rather than
// waiting out long_wait, the server drops the connection, and client id 2001 can connect again.
TEST_F(IbkrLookup, DisconnectClosesTheSessionAtOnceEvenWhileOthersHoldTheClient) {
    auto handle = this->handle();
    auto held = handle->client().value();  // as a live thread would hold it mid-request
    auto subscription = held->order_updates();
    ASSERT_TRUE(subscription);
    handle->disconnect();
    EXPECT_FALSE(held->is_connected());
    EXPECT_EQ(subscription->next(long_wait).kind, tws::Next<tws::OrderUpdate>::Kind::Failed);
    EXPECT_TRUE(server_sees_no_connection());
    // TWS has the client id free again.
    auto again = tws::Client::connect(sim->address(), 2001);
    EXPECT_TRUE(again) << (again ? "" : again.error().message);
}

}  // namespace
