/*
 * Loads captured server messages at server version 178 from hex files, decodes each with the
 * library's decoder and compares the result with the values the capture holds. decode_as checks
 * that a payload decodes into the expected message alternative and hands the record to each test,
 * which then compares single fields or whole records. Other tests alter a captured payload by
 * cutting fields, dropping a block or changing a flag, to show how the decoder rejects or reads
 * them. A few hand-built payloads cover a message with no capture, and the classifiers for error
 * codes and tick types are checked against the same samples.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/tws/vectors.hpp"
#include "tws/src/messages.hpp"
#include "tws/src/wire.hpp"

namespace {

// Returns a default-constructed T after a nonfatal failure when decoding fails or yields another
// alternative, so the calling test keeps running and its field checks report the mismatches too.
template <typename T>
T decode_as(const std::string& file) {
    auto message = tws::decode_message(vector_payload(file));
    // The error is read only when there is no value; on success the ternary streams an empty
    // string.
    EXPECT_TRUE(message.has_value()) << file << ": " << (message ? "" : message.error().message);
    if (!message) return T{};
    // index() names the variant alternative actually decoded, which shows which message type the
    // payload was taken for.
    EXPECT_TRUE(std::holds_alternative<T>(*message)) << file << " decoded as variant " << message->index();
    if (!std::holds_alternative<T>(*message)) return T{};
    return std::get<T>(*message);
}

TEST(DecodeVector, OpenOrderSubmitted) {
    auto o = decode_as<tws::OpenOrder>("open_order_submitted.hex");
    EXPECT_EQ(o.order_id, 17);
    EXPECT_EQ(o.contract.con_id, 265598);
    EXPECT_EQ(o.contract.symbol, "AAPL");
    EXPECT_EQ(o.contract.sec_type, "STK");
    EXPECT_EQ(o.contract.right, "?");
    EXPECT_EQ(o.contract.exchange, "SMART");
    EXPECT_EQ(o.contract.currency, "USD");
    EXPECT_EQ(o.contract.local_symbol, "AAPL");
    EXPECT_EQ(o.contract.trading_class, "NMS");
    EXPECT_EQ(o.order.action, "BUY");
    EXPECT_EQ(o.order.total_quantity, 100.0);
    EXPECT_EQ(o.order.order_type, "LMT");
    EXPECT_EQ(o.order.lmt_price, 150.25);
    EXPECT_EQ(o.order.aux_price, 0.0);
    EXPECT_EQ(o.order.tif, "DAY");
    EXPECT_EQ(o.order.account, "DU123");
    EXPECT_EQ(o.order.client_id, 2001);
    EXPECT_EQ(o.order.perm_id, 1234567890);
    EXPECT_EQ(o.order.parent_id, 0);
    EXPECT_EQ(o.order.trail_stop_price, std::nullopt);
    EXPECT_EQ(o.state.status, "Submitted");
}

// The walk must consume the fields exactly: one field fewer is a decode error, and dropping
// the delta-neutral block (the classic misreading of "None") must not decode silently.
TEST(DecodeVector, OpenOrderFieldCountIsChecked) {
    auto payload = vector_payload("open_order_submitted.hex");
    auto fields = tws::split_fields(payload);
    // A fatal check: the erase below uses fixed indices up to 71, so a sample with fewer fields
    // must stop the test here.
    ASSERT_EQ(fields.size(), 135u);

    // Rebuilds a payload by ending each field with a NUL byte, the layout split_fields took apart;
    // s + '\0' appends a single character.
    auto join = [](const std::vector<std::string>& f) {
        std::string out;
        for (auto& s : f) out += s + '\0';
        return out;
    };
    auto shorter = fields;
    shorter.pop_back();
    // With 134 fields the decode must fail rather than fill the missing field with a default.
    EXPECT_FALSE(tws::decode_open_order(join(shorter)).has_value());

    auto without_delta_neutral = fields;
    // Removes the eight fields at indices 63 to 70; the remaining 127 fields must not decode as a
    // valid order with later fields shifted into earlier slots.
    without_delta_neutral.erase(without_delta_neutral.begin() + 63, without_delta_neutral.begin() + 71);
    EXPECT_FALSE(tws::decode_open_order(join(without_delta_neutral)).has_value());
}

TEST(DecodeVector, OrderStatuses) {
    struct Case {
        std::string file;
        std::string status;
    };
    // Both samples carry the same order and quantities and differ only in status, so one set of
    // checks serves both, each failure tagged with its file.
    for (const auto& c :
         {Case{"order_status_submitted.hex", "Submitted"}, Case{"order_status_cancelled.hex", "Cancelled"}}) {
        auto s = decode_as<tws::OrderStatus>(c.file);
        EXPECT_EQ(s.order_id, 17) << c.file;
        EXPECT_EQ(s.status, c.status) << c.file;
        EXPECT_EQ(s.filled, 0.0) << c.file;
        EXPECT_EQ(s.remaining, 100.0) << c.file;
        EXPECT_EQ(s.avg_fill_price, 0.0) << c.file;
        EXPECT_EQ(s.perm_id, 1234567890) << c.file;
        EXPECT_EQ(s.client_id, 2001) << c.file;
        EXPECT_EQ(s.why_held, "") << c.file;
    }
}

TEST(DecodeVector, Position) {
    auto p = decode_as<tws::Position>("position.hex");
    EXPECT_EQ(p.account, "DU123");
    EXPECT_EQ(p.contract.con_id, 265598);
    EXPECT_EQ(p.contract.symbol, "AAPL");
    EXPECT_EQ(p.contract.sec_type, "STK");
    EXPECT_EQ(p.contract.currency, "USD");
    EXPECT_EQ(p.contract.local_symbol, "AAPL");
    EXPECT_EQ(p.contract.trading_class, "NMS");
    EXPECT_EQ(p.position, 100.0);
    EXPECT_EQ(p.avg_cost, 150.5);
}

TEST(DecodeVector, SessionMessages) {
    EXPECT_EQ(decode_as<tws::NextValidId>("next_valid_id.hex").order_id, 17);
    EXPECT_EQ(decode_as<tws::ManagedAccounts>("managed_accounts.hex").accounts,
              std::vector<std::string>{"DU123"});
    // Nothing is compared: decode_as alone checks that these end markers decode to the right
    // alternative.
    decode_as<tws::OpenOrderEnd>("open_order_end.hex");
    decode_as<tws::PositionEnd>("position_end.hex");
    EXPECT_EQ(decode_as<tws::AccountSummaryEnd>("account_summary_end.hex").req_id, 5);
    EXPECT_EQ(decode_as<tws::ContractDataEnd>("contract_data_end.hex").req_id, 12);

    // The handshake reply is decoded by its own function, not by decode_message.
    auto hello = tws::decode_server_hello(vector_payload("handshake_reply.hex"));
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(hello->server_version, 178);
    EXPECT_EQ(hello->connection_time, "20250102 09:30:00 EST");
}

TEST(DecodeVector, ErrorNotices) {
    auto farm = decode_as<tws::ErrorNotice>("err_notice_2104.hex");
    // The farm notice carries id -1 and the order notice below carries order 17; only the first
    // code counts as informational.
    EXPECT_EQ(farm.id, -1);
    EXPECT_EQ(farm.code, 2104);
    EXPECT_EQ(farm.message, "Market data farm connection is OK:usfarm");
    EXPECT_TRUE(tws::is_informational(farm.code));

    auto cancelled = decode_as<tws::ErrorNotice>("err_order_202.hex");
    EXPECT_EQ(cancelled.id, 17);
    EXPECT_EQ(cancelled.code, 202);
    EXPECT_EQ(cancelled.message, "Order Canceled - reason:");
    EXPECT_FALSE(tws::is_informational(cancelled.code));
}

TEST(DecodeVector, AccountSummaryAndPnl) {
    auto row = decode_as<tws::AccountSummaryRow>("account_summary.hex");
    // Compares the whole record, so a field the test does not name still fails on a mismatch;
    // EXPECT_EQ needs the record's operator== for this.
    EXPECT_EQ(row, (tws::AccountSummaryRow{5, "DU123", "NetLiquidation", "1000000.00", "USD"}));

    auto pnl = decode_as<tws::PnL>("pnl.hex");
    EXPECT_EQ(pnl, (tws::PnL{9, 125.5, -40.25, 10.0}));
}

TEST(DecodeVector, SymbolSamples) {
    auto s = decode_as<tws::SymbolSamples>("symbol_samples.hex");
    EXPECT_EQ(s.req_id, 11);
    // Fatal, because the checks below index the first two descriptions.
    ASSERT_EQ(s.descriptions.size(), 2u);
    const auto& first = s.descriptions[0];
    EXPECT_EQ(first.contract.con_id, 265598);
    EXPECT_EQ(first.contract.symbol, "AAPL");
    EXPECT_EQ(first.contract.sec_type, "STK");
    EXPECT_EQ(first.contract.primary_exchange, "NASDAQ");
    EXPECT_EQ(first.contract.currency, "USD");
    EXPECT_EQ(first.derivative_sec_types, (std::vector<std::string>{"CFD", "OPT", "IOPT", "WAR"}));
    EXPECT_EQ(first.contract.description, "APPLE INC");
    const auto& second = s.descriptions[1];
    EXPECT_EQ(second.contract.con_id, 38708077);
    EXPECT_EQ(second.contract.primary_exchange, "MEXI");
    EXPECT_EQ(second.contract.currency, "MXN");
    // The second description has no derivative types, so an empty list must decode as an empty
    // vector rather than fail.
    EXPECT_TRUE(second.derivative_sec_types.empty());
    EXPECT_EQ(second.contract.description, "APPLE INC");
}

TEST(DecodeVector, ContractData) {
    auto data = decode_as<tws::ContractData>("contract_data.hex");
    EXPECT_EQ(data.req_id, 12);
    const auto& d = data.details;
    EXPECT_EQ(d.contract.con_id, 265598);
    EXPECT_EQ(d.contract.symbol, "AAPL");
    EXPECT_EQ(d.contract.sec_type, "STK");
    EXPECT_EQ(d.contract.exchange, "SMART");
    EXPECT_EQ(d.contract.primary_exchange, "NASDAQ");
    EXPECT_EQ(d.contract.currency, "USD");
    // An empty multiplier decodes as empty text.
    EXPECT_EQ(d.contract.multiplier, "");
    EXPECT_EQ(d.market_name, "NMS");
    EXPECT_EQ(d.min_tick, 0.01);
    EXPECT_EQ(d.long_name, "APPLE INC");
    EXPECT_EQ(d.industry, "Technology");
    EXPECT_EQ(d.time_zone_id, "US/Eastern");
    // The trading hours decode into one string per session, here two.
    EXPECT_EQ(d.trading_hours,
              (std::vector<std::string>{"20250102:0400-20250102:2000", "20250103:0400-20250103:2000"}));
    EXPECT_EQ(d.sec_id_list, (std::vector<std::pair<std::string, std::string>>{{"ISIN", "US0378331005"}}));
    EXPECT_EQ(d.stock_type, "COMMON");
    EXPECT_EQ(d.min_size, 0.0001);
    EXPECT_EQ(d.suggested_size_increment, 100.0);
}

TEST(DecodeVector, ExecutionAndCommission) {
    auto e = decode_as<tws::Execution>("execution_data.hex");
    EXPECT_EQ(e.req_id, -1);
    EXPECT_EQ(e.order_id, 17);
    EXPECT_EQ(e.contract.symbol, "AAPL");
    // The commission report below carries the same execution id as this execution.
    EXPECT_EQ(e.exec_id, "0000e0d5.6776a0b2.01.01");
    EXPECT_EQ(e.account, "DU123");
    EXPECT_EQ(e.side, "BOT");
    EXPECT_EQ(e.shares, 100.0);
    EXPECT_EQ(e.price, 150.25);
    EXPECT_EQ(e.perm_id, 1234567890);
    EXPECT_EQ(e.cum_qty, 100.0);

    auto c = decode_as<tws::CommissionReport>("commission_report.hex");
    EXPECT_EQ(c.exec_id, "0000e0d5.6776a0b2.01.01");
    EXPECT_EQ(c.commission, 1.0);
    EXPECT_EQ(c.currency, "USD");
    // The sample's realized profit decodes as absent, not as a number.
    EXPECT_EQ(c.realized_pnl, std::nullopt);
}

// Every market data vector, by its decoded record: live and delayed prices with their sizes,
// "-1" as no price, a size tick, the last trade's time, halted, the kind of data, the minimum
// tick and the notices on a ticker.
TEST(DecodeVector, MarketData) {
    // Builds the expected record for ticker 4001 with empty attributes, so each line below states
    // only tick type, price and size.
    auto price = [](int type, std::optional<double> value, std::optional<double> size) {
        return tws::TickPrice{4001, type, value, size, {}};
    };
    EXPECT_EQ(decode_as<tws::TickPrice>("tick_price_bid.hex"), price(1, 189.52, 300));
    EXPECT_EQ(decode_as<tws::TickPrice>("tick_price_ask.hex"), price(2, 189.55, 200));
    EXPECT_EQ(decode_as<tws::TickPrice>("tick_price_last.hex"), price(4, 189.53, 100));
    EXPECT_EQ(decode_as<tws::TickPrice>("tick_price_delayed_bid.hex"), price(66, 189.4, 100));
    // The missing price decodes as nullopt while its size decodes as 0, not as absent.
    EXPECT_EQ(decode_as<tws::TickPrice>("tick_price_no_bid.hex"), price(1, std::nullopt, 0));
    EXPECT_EQ(decode_as<tws::TickSize>("tick_size.hex"), (tws::TickSize{4001, 8, 1234567}));
    EXPECT_EQ(decode_as<tws::TickString>("tick_string_last_timestamp.hex"),
              (tws::TickString{4001, 45, "1734370000"}));
    EXPECT_EQ(decode_as<tws::TickGeneric>("tick_generic_halted.hex"), (tws::TickGeneric{4001, 49, 0}));
    EXPECT_EQ(decode_as<tws::MarketDataType>("market_data_type.hex"), (tws::MarketDataType{4001, 3}));
    EXPECT_EQ(decode_as<tws::TickReqParams>("tick_req_params.hex"),
              (tws::TickReqParams{4001, 0.01, "9c0001", 3}));

    // Two notices on ticker 4001: the delayed-data one counts as a market data warning, the
    // refusal with code 354 does not.
    auto delayed = decode_as<tws::ErrorNotice>("err_mkt_data_10167.hex");
    EXPECT_EQ(delayed.id, 4001);
    EXPECT_TRUE(tws::is_market_data_warning(delayed.code));
    auto refused = decode_as<tws::ErrorNotice>("err_mkt_data_354.hex");
    EXPECT_EQ(refused.id, 4001);
    EXPECT_EQ(refused.message, "Requested market data is not subscribed.");
    EXPECT_FALSE(tws::is_market_data_warning(refused.code));
}

TEST(DecodeMarketData, AttributeBitsAndTickFields) {
    auto payload = vector_payload("tick_price_bid.hex");
    // The byte before the trailing NUL is the last character of the final, one-digit field;
    // setting it to 5, binary 101, sets the first and third attribute flags, as the expectation
    // below reads.
    payload.replace(payload.size() - 2, 1, "5");  // canAutoExecute and preOpen
    auto message = tws::decode_message(payload);
    // error() is safe to stream here because ASSERT_TRUE evaluates its message only when the check
    // fails.
    ASSERT_TRUE(message.has_value()) << message.error().message;
    EXPECT_EQ(std::get<tws::TickPrice>(*message).attribs, (tws::TickAttribs{true, false, true}));

    struct Case {
        int type;
        std::optional<tws::TickField> field;
        bool delayed;
    };
    // Delay and field are independent: 1 and 66 both give Bid but only 66 is delayed, and 58 gives
    // no field at all.
    for (auto c : {Case{1, tws::TickField::Bid, false}, Case{66, tws::TickField::Bid, true},
                   Case{0, tws::TickField::BidSize, false}, Case{69, tws::TickField::BidSize, true},
                   Case{68, tws::TickField::Last, true}, Case{88, tws::TickField::LastTimestamp, true},
                   Case{49, tws::TickField::Halted, false}, Case{8, tws::TickField::Volume, false},
                   Case{58, std::nullopt, false}}) {
        // tick_field returns an optional, so an unmapped type compares equal to nullopt.
        EXPECT_EQ(tws::tick_field(c.type), c.field) << c.type;
        EXPECT_EQ(tws::is_delayed_tick(c.type), c.delayed) << c.type;
    }
}

// No capture of CurrentTime exists; its fields follow the protocol notes: `49|1|<epoch seconds>`.
TEST(DecodeDocumented, CurrentTime) {
    // Adjacent literals keep each \x00 from swallowing the digits after it; the length 16 is 3
    // bytes for 49 with its NUL, 2 for 1 with its NUL and 11 for the ten-digit time with its NUL,
    // needed because the const char* constructor alone would stop at the first NUL.
    auto answer = tws::decode_message(std::string("49\x00" "1\x00" "1735808400\x00", 16));
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(std::get<tws::CurrentTime>(*answer), (tws::CurrentTime{1735808400}));

    // Five bytes end after the second field, leaving the time missing; the error text must name
    // CurrentTime so the failure points at the message that broke.
    auto cut = tws::decode_message(std::string("49\x00" "1\x00", 5));
    ASSERT_FALSE(cut.has_value());
    EXPECT_NE(cut.error().message.find("CurrentTime"), std::string::npos) << cut.error().message;
}

}  // namespace
