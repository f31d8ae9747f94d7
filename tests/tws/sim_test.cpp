/*
 * Checks the simulated gateway in two ways. Its message encoders must rebuild each captured server
 * sample from the decoded record, first field by field and then byte for byte. Through a connected
 * client, the demo book must answer account, position, symbol and order requests. A custom answer
 * installed with set_answer must reach the client, and after reset it must no longer be given.
 */
#include <gtest/gtest.h>

#include "sim/tws/server_messages.hpp"
#include "tests/tws/sim_fixture.hpp"
#include "tests/tws/vectors.hpp"
#include "tws/src/messages.hpp"
#include "tws/src/wire.hpp"

namespace {

using namespace pelbrook::sim;

// Unwraps without checks: std::get throws std::bad_variant_access if the sample decodes to another
// alternative.
template <typename T>
T decoded(const std::string& file) {
    return std::get<T>(*tws::decode_message(vector_payload(file)));
}

// The server writes what a real gateway writes: decoding a sample and writing it back gives
// the very same bytes.
TEST(SimMessages, ReproduceTheServerSamples) {
    struct Case {
        std::string file;
        std::function<std::string()> encode;
    };
    std::vector<Case> cases = {
        {"open_order_submitted.hex",
         [] { return encode_open_order(decoded<tws::OpenOrder>("open_order_submitted.hex")); }},
        {"order_status_submitted.hex",
         [] { return encode_order_status(decoded<tws::OrderStatus>("order_status_submitted.hex")); }},
        {"order_status_cancelled.hex",
         [] { return encode_order_status(decoded<tws::OrderStatus>("order_status_cancelled.hex")); }},
        {"position.hex", [] { return encode_position(decoded<tws::Position>("position.hex")); }},
        {"position_end.hex", [] { return encode_position_end(); }},
        {"open_order_end.hex", [] { return encode_open_order_end(); }},
        {"next_valid_id.hex", [] { return encode_next_valid_id(17); }},
        {"managed_accounts.hex", [] { return encode_managed_accounts("DU123"); }},
        {"handshake_reply.hex", [] { return encode_server_hello(178, "20250102 09:30:00 EST"); }},
        {"err_notice_2104.hex",
         [] { return encode_error(-1, 2104, "Market data farm connection is OK:usfarm"); }},
        {"err_order_202.hex", [] { return encode_error(17, 202, "Order Canceled - reason:"); }},
        {"account_summary.hex",
         [] { return encode_account_summary(5, decoded<tws::AccountSummaryRow>("account_summary.hex")); }},
        {"account_summary_end.hex", [] { return encode_account_summary_end(5); }},
        {"pnl.hex", [] { return encode_pnl(9, decoded<tws::PnL>("pnl.hex")); }},
        {"symbol_samples.hex",
         [] {
             return encode_symbol_samples(11, decoded<tws::SymbolSamples>("symbol_samples.hex").descriptions);
         }},
        {"contract_data.hex",
         [] { return encode_contract_data(12, decoded<tws::ContractData>("contract_data.hex").details); }},
        {"contract_data_end.hex", [] { return encode_contract_data_end(12); }},
        {"execution_data.hex",
         [] { return encode_execution(decoded<tws::Execution>("execution_data.hex")); }},
        {"commission_report.hex",
         [] { return encode_commission_report(decoded<tws::CommissionReport>("commission_report.hex")); }},
    };
    for (const auto& c : cases) {
        // Comparing the split fields first gives a readable diff of the field that differs;
        // substr(4) drops the encoded frame's length prefix to match vector_payload.
        EXPECT_EQ(tws::split_fields(c.encode().substr(4)), tws::split_fields(vector_payload(c.file)))
            << c.file;
        // Then the whole frame, so a wrong length prefix also fails.
        EXPECT_EQ(c.encode(), load_vector(c.file)) << c.file;
    }
}

using SimServer = SimTest;

TEST_F(SimServer, DemoBookAnswersEveryRequest) {
    // Seeds before connecting, so the first requests already see the demo accounts, positions and
    // symbols.
    sim->seed_demo();
    auto client = connect();
    ASSERT_TRUE(client);
    auto accounts = client->managed_accounts();
    ASSERT_TRUE(accounts);
    // at(0) throws rather than reading past an empty reply.
    EXPECT_EQ(drain(*accounts).items.at(0).accounts, (std::vector<std::string>{"DU1234567", "U7654321"}));
    auto positions = client->positions();
    ASSERT_TRUE(positions);
    // Positions stream until the PositionEnd marker, which read_until returns; a stream that stops
    // first yields nullopt.
    auto end =
        read_until(*positions, [](const auto& i) { return std::holds_alternative<tws::PositionEnd>(i); });
    EXPECT_TRUE(end);
    auto symbols = client->matching_symbols("A");
    ASSERT_TRUE(symbols);
    EXPECT_EQ(drain(*symbols).items.at(0).descriptions.size(), 2u);

    auto updates = client->order_updates();
    ASSERT_TRUE(updates);
    // Symbol and type only, with no exchange or currency, unlike the fixture's stock helper.
    tws::Contract aapl;
    aapl.symbol = "AAPL";
    aapl.sec_type = "STK";
    tws::Order market;
    market.action = "BUY";
    market.total_quantity = 10;
    market.order_type = "MKT";
    market.tif = "DAY";
    market.account = "DU1234567";
    int id = client->next_order_id();
    // The demo book hands out 1000 as the first order id.
    EXPECT_EQ(id, 1000);
    ASSERT_TRUE(client->place_order(id, aapl, market));
    // Skips the earlier updates until an OrderStatus reports Filled; the demo fills the market
    // order for all 10 shares at 151.0.
    auto filled = read_until(*updates, [](const tws::OrderUpdate& u) {
        auto* s = std::get_if<tws::OrderStatus>(&u);
        return s && s->status == "Filled";
    });
    ASSERT_TRUE(filled);
    EXPECT_EQ(std::get<tws::OrderStatus>(*filled).avg_fill_price, 151.0);
    EXPECT_EQ(std::get<tws::OrderStatus>(*filled).filled, 10.0);
}

TEST_F(SimServer, CustomAnswersAndReset) {
    // Replaces the reply to the all-open-orders request with three framed messages joined into one
    // string.
    sim->set_answer(tws::outgoing::req_all_open_orders, [](const TwsRequest&) {
        tws::OrderStatus status;
        status.order_id = 3;
        status.status = "Submitted";
        tws::OpenOrder open;
        open.order_id = 3;
        open.state.status = "PreSubmitted";
        return encode_order_status(status) + encode_open_order(open) + encode_open_order_end();
    });
    auto client = connect();
    ASSERT_TRUE(client);
    auto stream = client->all_open_orders();
    ASSERT_TRUE(stream);
    auto got = drain(*stream);
    // The end marker closes the stream instead of arriving as an item, so only the status and the
    // open order are counted.
    ASSERT_EQ(got.items.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<tws::OrderStatus>(got.items[0]));
    EXPECT_TRUE(std::holds_alternative<tws::OpenOrder>(got.items[1]));

    // After reset the request log is empty and the custom answer is gone: the next request yields
    // no items.
    sim->reset();
    EXPECT_TRUE(sim->requests().empty());
    auto again = client->all_open_orders();
    ASSERT_TRUE(again);
    EXPECT_TRUE(drain(*again).items.empty());
}

}  // namespace
