/*
 * Builds client messages with the library's encoders and compares the bytes with captured hex
 * vectors, one parameterized case per message, each named after its vector file. Two helpers give
 * the stock contract and 100-share day order that several cases share. Further tests show what the
 * encoder refuses: text with NUL, control or non-ASCII bytes, an order without quantity, the PEG
 * BENCH order type and a BAG contract. Another shows that a large quantity and a small price are
 * written in plain decimal.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/tws/vectors.hpp"
#include "tws/src/messages.hpp"

namespace {

tws::Contract aapl_stock() {
    tws::Contract c;
    c.symbol = "AAPL";
    c.sec_type = "STK";
    c.exchange = "SMART";
    c.currency = "USD";
    return c;
}

// lmt_price is optional, so a market order passes nullopt rather than a zero price.
tws::Order buy_100(std::string type, std::optional<double> limit) {
    tws::Order o;
    o.action = "BUY";
    o.total_quantity = 100;
    o.order_type = std::move(type);
    o.lmt_price = limit;
    o.tif = "DAY";
    o.account = "DU123";
    return o;
}

struct EncodeCase {
    std::string file;
    // Deferred so each encoder runs inside its own test instance, where a failure is reported
    // against that vector.
    std::function<tws::Result<std::string>()> encode;
};

class EncodeVector : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeVector, MatchesCapturedBytes) {
    auto bytes = GetParam().encode();
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    // Compares the full frame, 4-byte length prefix included, with the file's bytes.
    EXPECT_EQ(*bytes, load_vector(GetParam().file));
}

INSTANTIATE_TEST_SUITE_P(
    AllClientMessages, EncodeVector,
    ::testing::Values(
        EncodeCase{"handshake.hex", [] { return tws::Result<std::string>(tws::encode_handshake(100, 178)); }},
        EncodeCase{"start_api_client2001.hex", [] { return tws::encode_start_api(2001); }},
        EncodeCase{"req_positions.hex", [] { return tws::encode_req_positions(); }},
        EncodeCase{"cancel_positions.hex", [] { return tws::encode_cancel_positions(); }},
        EncodeCase{"req_account_summary.hex",
                   [] { return tws::encode_req_account_summary(5, "All", "NetLiquidation,BuyingPower"); }},
        EncodeCase{"cancel_account_summary.hex", [] { return tws::encode_cancel_account_summary(5); }},
        EncodeCase{"place_order_lmt.hex",
                   [] { return tws::encode_place_order(17, aapl_stock(), buy_100("LMT", 150.25)); }},
        EncodeCase{"place_order_mkt.hex",
                   [] { return tws::encode_place_order(18, aapl_stock(), buy_100("MKT", std::nullopt)); }},
        EncodeCase{"cancel_order.hex", [] { return tws::encode_cancel_order(17); }},
        EncodeCase{"req_pnl.hex", [] { return tws::encode_req_pnl(9, "DU123", ""); }},
        EncodeCase{"cancel_pnl.hex", [] { return tws::encode_cancel_pnl(9); }},
        EncodeCase{"req_managed_accounts.hex", [] { return tws::encode_req_managed_accounts(); }},
        EncodeCase{"req_matching_symbols.hex", [] { return tws::encode_req_matching_symbols(11, "AAPL"); }},
        EncodeCase{"req_contract_data.hex", [] { return tws::encode_req_contract_data(12, aapl_stock()); }},
        EncodeCase{"req_ids.hex", [] { return tws::encode_req_ids(); }},
        EncodeCase{"req_all_open_orders.hex", [] { return tws::encode_req_all_open_orders(); }},
        EncodeCase{"req_market_data_type_3.hex",
                   [] { return tws::encode_req_market_data_type(static_cast<int>(tws::DataType::Delayed)); }},
        EncodeCase{"req_mkt_data_aapl.hex", [] { return tws::encode_req_mkt_data(4001, aapl_stock()); }},
        EncodeCase{"req_mkt_data_conid.hex",
                   [] {
                       // A contract given only by con_id and exchange, with no symbol, must encode
                       // to its own captured bytes.
                       tws::Contract by_id;
                       by_id.con_id = 265598;
                       by_id.exchange = "SMART";
                       return tws::encode_req_mkt_data(4002, by_id);
                   }},
        EncodeCase{"cancel_mkt_data.hex", [] { return tws::encode_cancel_mkt_data(4001); }}),
    [](const auto& info) {
        // Names each instance after its file without the extension, e.g. place_order_lmt.hex
        // becomes place_order_lmt; gtest accepts only letters, digits and underscores, which these
        // file names keep to.
        auto name = info.param.file.substr(0, info.param.file.find('.'));
        return name;
    });

// Outside text reaches the wire in symbol searches and account codes: a NUL or control
// character would split a field and forge the rest of the message.
TEST(EncodeText, RefusesCharactersOutsidePrintableAscii) {
    // An embedded NUL (length 5 given explicitly), a trailing newline and two bytes above 127;
    // each must be refused.
    for (std::string pattern : {std::string("AA\0PL", 5), std::string("AAPL\n"), std::string("\xc3\xa9")}) {
        auto bytes = tws::encode_req_matching_symbols(1, pattern);
        EXPECT_FALSE(bytes.has_value()) << "pattern of " << pattern.size() << " bytes was encoded";
    }
    // A space is printable ASCII, so a symbol containing one still encodes.
    EXPECT_TRUE(tws::encode_req_matching_symbols(1, "BRK B").has_value());
}

TEST(EncodeOrder, RefusesWhatItCannotEncodeCompletely) {
    auto no_quantity = buy_100("LMT", 1.0);
    no_quantity.total_quantity.reset();
    // Each refusal means a missing quantity, the PEG BENCH order type or a BAG contract is
    // reported as an error instead of producing an incomplete message.
    EXPECT_FALSE(tws::encode_place_order(1, aapl_stock(), no_quantity).has_value());
    EXPECT_FALSE(tws::encode_place_order(1, aapl_stock(), buy_100("PEG BENCH", 1.0)).has_value());
    auto combo = aapl_stock();
    combo.sec_type = "BAG";
    EXPECT_FALSE(tws::encode_place_order(1, combo, buy_100("LMT", 1.0)).has_value());
}

TEST(EncodeOrder, WritesQuantitiesAndPricesWithoutExponent) {
    auto order = buy_100("LMT", 0.0001);
    order.total_quantity = 1e7;
    auto bytes = tws::encode_place_order(1, aapl_stock(), order);
    ASSERT_TRUE(bytes.has_value());
    // 21 bytes: a leading NUL ending the previous field, 8 digits plus NUL, LMT plus NUL and
    // 0.0001 plus NUL; 1e7 must appear as 10000000 and the price without an exponent, with
    // quantity, type and price adjacent.
    EXPECT_NE(bytes->find(std::string("\0"
                                      "10000000\0LMT\0"
                                      "0.0001\0",
                                      21)),
              std::string::npos);
}

// No capture of RequestCurrentTime exists; its bytes follow the protocol notes: `49|1`.
TEST(EncodeDocumented, CurrentTimeRequest) {
    auto bytes = tws::encode_req_current_time();
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    // Nine bytes: a big-endian length of 5, then 49 and 1, each ended by a NUL.
    EXPECT_EQ(*bytes, std::string("\x00\x00\x00\x05"
                                  "49\x00"
                                  "1\x00",
                                  9));
}

}  // namespace
