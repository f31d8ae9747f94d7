/*
 * Checks decode_envelope and broker_events together over a table of envelopes. Each envelope maps
 * to the events it should yield and the debug lines it should write. A body that cannot be read as
 * a whole turns the message into Unhandled, with a "Failed to parse" line followed by an
 * "Unhandled message" line. In list bodies, one bad entry is dropped with a "Skipped … entry N"
 * line and the rest are kept. Switching debug tracing off leaves the events the same and keeps
 * only the skipped-entry lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/dxtrade/decoding.hpp"
#include "tests/core/dxtrade/decode_test_support.hpp"

namespace pelbrook::dxtrade {
namespace {

using nlohmann::json;
using testing::events_of;
using testing::expect_lines;
using testing::TraceLog;

// Builds the expected entry of an accounts list that carries only an id and a paper-money flag;
// every other field stays empty.
Account account(std::string id, std::optional<bool> paper = std::nullopt) {
    Account a;
    a.id = std::move(id);
    a.paper_money = paper;
    return a;
}

// Runs the production order reader on the text, so expected orders hold whatever that reader
// itself makes of a field, for example a numeric orderId.
Order order_from(const char* json_text) { return read_order(json::parse(json_text)).value(); }
// An order as an envelope of account A1 delivers it.
Order account_order(const char* json_text) {
    Order order = order_from(json_text);
    order.account = "A1";
    return order;
}
// Expected positions and instruments are also built by the production readers. A numeric
// instrumentId or id sent on the wire is compared against the same value written as text, which
// shows that ids are stored as strings.
Position position_from(const char* json_text) { return read_position(json::parse(json_text)).value(); }
Instrument instrument_from(const char* json_text) { return read_instrument(json::parse(json_text)).value(); }

// Takes the symbol first, while PriceQuote lists it last, so the table rows read as symbol, bid,
// ask, last, time.
PriceQuote quote(std::string symbol, std::optional<double> bid, std::optional<double> ask,
                 std::optional<double> last, std::optional<std::int64_t> time) {
    return PriceQuote{bid, ask, last, time, std::move(symbol)};
}

// events are compared whole against what broker_events yields. lines holds only the prefixes of
// each written line, in order, because the parser's error wording after the prefix may vary.
struct DecodeCase {
    const char* name;
    std::string envelope;
    std::vector<BrokerEvent> events;
    // Beginnings of the debug lines written while decoding, in order.
    std::vector<std::string> lines;
};

// full is what the first ACCOUNTS fixture's current account must normalise to; its unknown "extra"
// member is dropped. The same account also appears first in the available list. In that list, the
// numeric id 987654 becomes the text "987654" and a null id becomes the empty string.
std::vector<DecodeCase> decode_cases() {
    Account full;
    full.id = "A1";
    full.account_code = "Main";
    full.cash_type = "MARGIN";
    full.trade_asset_types = std::vector<std::string>{"FOREX", "CFD"};
    full.currency = "USD";
    full.paper_money = true;

    // Only the known metric fields are set. The fixture's "unknown" member is ignored, and the
    // whole numbers -12 and 42000 are read into the same fields as the fractional equity.
    AccountMetrics metrics;
    metrics.equity = 10500.25;
    metrics.openPl = -12;
    metrics.stockBuyingPower = 42000;

    // The expected order carries account "A1" because ORDERS decoding copies the envelope's
    // account into any order that has none.
    Order order =
        order_from(R"({"orderId":7,"instrument":"EURUSD","side":"BUY","quantity":1,"status":"WORKING"})");
    order.account = "A1";

    // Used by the NEWS case: the unhandled line shows the body's JSON text cut to 200 characters.
    // That is the opening quote plus 199 x's, so the 300-character body never appears in full.
    const std::string long_body(300, 'x');

    // Rules shown by these rows: a missing list is empty but a null one spoils the body; a
    // non-string ACCOUNT_SWITCHED id gives ""; missing allMetrics gives Unhandled with no "Failed"
    // line; "Raw body" and "Unhandled" lines print the body re-serialised with sorted keys (bid
    // before symbol); markPrice is the quote's last and date its time; dates beyond 64 bits or
    // with fractions, and text prices, skip only their entry; a repeated member spoils a QUOTE
    // body, but not an unknown type's body; SUMMARY yields no events; types match
    // case-sensitively.
    return {
        {"accounts with current and available accounts",
         R"({"type":"ACCOUNTS","accountId":null,"body":{
              "currentAccount":{"id":"A1","accountCode":"Main","paperMoney":true,"cashType":"MARGIN",
                                "tradeAssetTypes":["FOREX","CFD"],"currency":"USD","extra":{"x":1}},
              "availableAccounts":[{"id":"A1","accountCode":"Main","paperMoney":true,"cashType":"MARGIN",
                                    "tradeAssetTypes":["FOREX","CFD"],"currency":"USD"},
                                   {"id":987654,"paperMoney":false},{"id":null}]}})",
         {event::Accounts{{full, account("987654", false), account("")}, full}},
         {}},
        {"accounts without available accounts and without current account",
         R"({"type":"ACCOUNTS","body":{"currentAccount":null}})",
         {event::Accounts{{}, std::nullopt}},
         {}},
        {"accounts whose available list is null",
         R"({"type":"ACCOUNTS","body":{"availableAccounts":null}})",
         {},
         {"[ws] Failed to parse ACCOUNTS body: ",
          "[ws] Unhandled message type=ACCOUNTS body={\"availableAccounts\":null}"}},
        {"account without id",
         R"({"type":"ACCOUNTS","body":{"availableAccounts":[{"accountCode":"X"}]}})",
         {},
         {"[ws] Failed to parse ACCOUNTS body: ", "[ws] Unhandled message type=ACCOUNTS"}},
        {"account with a number among its asset types",
         R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":"A1","tradeAssetTypes":["FOREX",3]}}})",
         {},
         {"[ws] Failed to parse ACCOUNTS body: ", "[ws] Unhandled message type=ACCOUNTS"}},
        {"accounts body that is not an object",
         R"({"type":"ACCOUNTS","body":[]})",
         {},
         {"[ws] Failed to parse ACCOUNTS body: ", "[ws] Unhandled message type=ACCOUNTS body=[]"}},
        {"account switched",
         R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"A2"}})",
         {event::AccountSwitched{"A2"}},
         {"[ws] ACCOUNT_SWITCHED to A2"}},
        {"account switched to a number gives the empty id",
         R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":42}})",
         {event::AccountSwitched{""}},
         {"[ws] ACCOUNT_SWITCHED to "}},
        {"account switched without a body",
         R"({"type":"ACCOUNT_SWITCHED"})",
         {event::AccountSwitched{""}},
         {"[ws] ACCOUNT_SWITCHED to "}},
        {"account metrics with a numeric account id",
         R"({"type":"ACCOUNT_METRICS","accountId":42,
             "body":{"allMetrics":{"equity":10500.25,"openPl":-12,"stockBuyingPower":42000,"unknown":"x"}}})",
         {event::AccountMetrics{"42", metrics}},
         {}},
        {"account metrics without allMetrics",
         R"({"type":"ACCOUNT_METRICS","accountId":"A1","body":{}})",
         {},
         {"[ws] Unhandled message type=ACCOUNT_METRICS body={}"}},
        {"account metrics with null allMetrics",
         R"({"type":"ACCOUNT_METRICS","accountId":"A1","body":{"allMetrics":null}})",
         {},
         {"[ws] Unhandled message type=ACCOUNT_METRICS body={\"allMetrics\":null}"}},
        {"account metrics with a text where a number belongs",
         R"({"type":"ACCOUNT_METRICS","accountId":"A1","body":{"allMetrics":{"equity":"NaN"}}})",
         {},
         {"[ws] Failed to parse ACCOUNT_METRICS body: ", "[ws] Unhandled message type=ACCOUNT_METRICS"}},
        {"account metrics with a null body",
         R"({"type":"ACCOUNT_METRICS","accountId":"A1","body":null})",
         {},
         {"[ws] Failed to parse ACCOUNT_METRICS body: ",
          "[ws] Unhandled message type=ACCOUNT_METRICS body=null"}},
        {"orders take the envelope's account",
         R"({"type":"ORDERS","accountId":"A1","body":[{"orderId":7,"instrument":"EURUSD","side":"BUY","quantity":1,"status":"WORKING"}]})",
         {event::Orders{"A1", {order}}},
         {R"([ws] ORDERS raw body: [{"instrument":"EURUSD","orderId":7,"quantity":1,"side":"BUY","status":"WORKING"}])"}},
        {"orders body that is an object",
         R"({"type":"ORDERS","accountId":"A1","body":{"orderId":7}})",
         {},
         {"[ws] ORDERS raw body: ", "[ws] Failed to parse ORDERS body: ",
          "[ws] Unhandled message type=ORDERS"}},
        {"one malformed order is skipped and the rest kept",
         R"({"type":"ORDERS","accountId":"A1","body":[{"orderId":1},{"orderId":2,"version":3.0},{"orderId":3}]})",
         {event::Orders{"A1", {account_order(R"({"orderId":1})"), account_order(R"({"orderId":3})")}}},
         {"[ws] ORDERS raw body: ", "[ws] Skipped ORDERS entry 1: version: "}},
        {"empty order list",
         R"({"type":"ORDERS","accountId":"A1","body":[]})",
         {event::Orders{"A1", {}}},
         {"[ws] ORDERS raw body: []"}},
        {"positions unchanged",
         R"({"type":"POSITIONS","accountId":"A1","body":[{"uid":"p1","positionKey":{"instrumentId":1234,"positionCode":"c1"},"quantity":-3}]})",
         {event::Positions{
             "A1",
             {position_from(
                 R"({"uid":"p1","positionKey":{"instrumentId":"1234","positionCode":"c1"},"quantity":-3})")}}},
         {"[ws] POSITIONS raw body: "}},
        {"a position whose quantity is the text NaN is skipped and the rest kept",
         R"({"type":"POSITIONS","accountId":"A1","body":[{"uid":"p1","quantity":"NaN"},{"uid":"p2","quantity":2}]})",
         {event::Positions{"A1", {position_from(R"({"uid":"p2","quantity":2})")}}},
         {"[ws] POSITIONS raw body: ", "[ws] Skipped POSITIONS entry 0: quantity: "}},
        {"a position list of unreadable entries only is empty",
         R"({"type":"POSITIONS","accountId":"A1","body":[7]})",
         {event::Positions{"A1", {}}},
         {"[ws] POSITIONS raw body: ", "[ws] Skipped POSITIONS entry 0: "}},
        {"quotes without a symbol are dropped; mark price is the last price",
         R"({"type":"QUOTE","body":[{"symbol":"EURUSD","bid":1.1,"ask":1.2,"markPrice":1.15,"date":1700000000000},{"bid":2.0}]})",
         {event::PriceUpdate{quote("EURUSD", 1.1, 1.2, 1.15, 1700000000000)}},
         {}},
        {"quote keeps absent values absent",
         R"({"type":"QUOTE","body":[{"symbol":"AAPL","ask":null},{"symbol":"MSFT","bid":400}]})",
         {event::PriceUpdate{quote("AAPL", std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
          event::PriceUpdate{quote("MSFT", 400, std::nullopt, std::nullopt, std::nullopt)}},
         {}},
        {"a quote with a fractional date is skipped and the rest kept",
         R"({"type":"QUOTE","body":[{"symbol":"EURUSD","bid":1.1},{"symbol":"GBPUSD","date":1.5},{"symbol":"USDJPY","ask":150}]})",
         {event::PriceUpdate{quote("EURUSD", 1.1, std::nullopt, std::nullopt, std::nullopt)},
          event::PriceUpdate{quote("USDJPY", std::nullopt, 150, std::nullopt, std::nullopt)}},
         {"[ws] Skipped QUOTE entry 1: date: "}},
        {"a quote date beyond the 64-bit range is skipped",
         R"({"type":"QUOTE","body":[{"symbol":"EURUSD","date":9223372036854775808}]})",
         {},
         {"[ws] Skipped QUOTE entry 0: date: "}},
        {"a quote date far beyond the 64-bit range is skipped",
         R"({"type":"QUOTE","body":[{"symbol":"EURUSD","date":123456789012345678901234567890}]})",
         {},
         {"[ws] Skipped QUOTE entry 0: date: "}},
        {"quote body that is an object",
         R"({"type":"QUOTE","body":{"symbol":"EURUSD","bid":1.1}})",
         {},
         {"[ws] Failed to parse QUOTE body: ", "[ws] Unhandled message type=QUOTE"}},
        {"quote with a text price",
         R"({"type":"QUOTE","body":[{"symbol":"EURUSD","bid":"1.1"}]})",
         {},
         {"[ws] Skipped QUOTE entry 0: bid: "}},
        {"quote without body",
         R"({"type":"QUOTE"})",
         {},
         {"[ws] Failed to parse QUOTE body: ", "[ws] Unhandled message type=QUOTE body=null"}},
        {"quote whose member is given twice",
         R"({"type":"QUOTE","body":[{"symbol":"EURUSD","bid":1.1,"bid":1.3}]})",
         {},
         {"[ws] Failed to parse QUOTE body: duplicate field `bid`", "[ws] Unhandled message type=QUOTE"}},
        {"trades carry no bid and ask",
         R"({"type":"TRADE","body":[{"symbol":"EURUSD","last":1.16,"volume":10,"quantity":2,"time":1700000000001,"lastDirection":-1},{"last":9}]})",
         {event::PriceUpdate{quote("EURUSD", std::nullopt, std::nullopt, 1.16, 1700000000001)}},
         {}},
        {"a trade with a fractional volume is skipped and the rest kept",
         R"({"type":"TRADE","body":[{"symbol":"EURUSD","last":1.16,"volume":10.5},{"symbol":"GBPUSD","last":1.3}]})",
         {event::PriceUpdate{quote("GBPUSD", std::nullopt, std::nullopt, 1.3, std::nullopt)}},
         {"[ws] Skipped TRADE entry 0: volume: "}},
        {"summaries are checked and dropped",
         R"({"type":"SUMMARY","body":[{"symbol":"EURUSD","dayHigh":1.2,"dayLow":1.0,"dayOpen":1.1,"dayClosePrice":1.15,"prevDayClose":1.05,"openInterest":5,"quantity":7}]})",
         {},
         {}},
        {"a malformed summary is reported",
         R"({"type":"SUMMARY","body":[{"symbol":"EURUSD","openInterest":"many"}]})",
         {},
         {"[ws] Failed to parse SUMMARY body: ", "[ws] Unhandled message type=SUMMARY"}},
        {"short locate destinations in order",
         R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":["LOC2","LOC1"]}})",
         {event::ShortLocateDestinations{{"LOC2", "LOC1"}}},
         {}},
        {"short locate destinations missing means none",
         R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{}})",
         {event::ShortLocateDestinations{{}}},
         {}},
        {"short locate destinations null is the wrong kind",
         R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":null}})",
         {},
         {"[ws] Failed to parse SHORT_LOCATE_DESTINATIONS body: ",
          "[ws] Unhandled message type=SHORT_LOCATE_DESTINATIONS"}},
        {"instruments in order",
         R"({"type":"INSTRUMENTS","body":[{"id":1234,"symbol":"EURUSD","precision":5},{"symbol":"AAPL","additionalFields":{"k":"v"}}]})",
         {event::Instruments{{instrument_from(R"({"id":"1234","symbol":"EURUSD","precision":5})"),
                              instrument_from(R"({"symbol":"AAPL","additionalFields":{"k":"v"}})")}}},
         {}},
        {"an instrument precision beyond 32 bits spoils the body",
         R"({"type":"INSTRUMENTS","body":[{"symbol":"EURUSD","currencyPrecision":3000000000}]})",
         {},
         {"[ws] Failed to parse INSTRUMENTS body: ", "[ws] Unhandled message type=INSTRUMENTS"}},
        {"unknown type",
         R"({"type":"HEARTBEAT","body":{"n":1}})",
         {},
         {R"([ws] Unhandled message type=HEARTBEAT body={"n":1})"}},
        {"known type in lower case is unknown",
         R"({"type":"quote","body":[{"symbol":"EURUSD","bid":1.1}]})",
         {},
         {R"([ws] Unhandled message type=quote body=[{"bid":1.1,"symbol":"EURUSD"}])"}},
        {"unhandled body is cut to 200 characters",
         R"({"type":"NEWS","body":")" + long_body + R"("})",
         {},
         {"[ws] Unhandled message type=NEWS body=\"" + std::string(199, 'x')}},
        {"a duplicate inside an unknown message's body does not matter",
         R"({"type":"NEWS","body":{"a":1,"a":2}})",
         {},
         {"[ws] Unhandled message type=NEWS body="}},
    };
}

// Decodes each envelope with tracing on, then compares the events, the prefixes of the written
// lines, and whether the output ends with a newline, so no line is left unfinished.
TEST(DecodeMessages, EachMessageTypeBecomesItsEvents) {
    for (const auto& c : decode_cases()) {
        // A fresh log for each case keeps one case's lines out of the next case's count.
        TraceLog log;
        const auto events = events_of(c.envelope, log.trace());
        EXPECT_EQ(events, c.events) << c.name;
        expect_lines(log.lines(), c.lines, c.name);
        EXPECT_TRUE(log.ends_every_line_with_newline()) << c.name;
    }
}

// With debug off, every case must give the same events as with it on. Of the expected lines, only
// those starting "[ws] Skipped " may still appear; raw-body, failure, unhandled and
// account-switched lines are written only when tracing.
TEST(DecodeMessages, WritesOnlySkippedEntriesWhenTracingIsOff) {
    for (const auto& c : decode_cases()) {
        TraceLog log;
        // The copied Trace still writes into log's stream; only its debug flag is cleared, so
        // anything written still shows up in log.lines().
        Trace quiet = log.trace();
        quiet.debug = false;
        EXPECT_EQ(events_of(c.envelope, quiet), c.events) << c.name;
        std::vector<std::string> warnings;
        // Keeps the expected lines in order, so the skipped-entry lines must appear in the same
        // order they have with tracing on.
        for (const auto& line : c.lines) {
            if (line.starts_with("[ws] Skipped ")) warnings.push_back(line);
        }
        expect_lines(log.lines(), warnings, c.name);
    }
}

// A QUOTE body that is an object cannot be read as a list. The message then becomes Unhandled and
// carries the body exactly as received, not a partly read copy. The JSON comparison ignores key
// order.
TEST(DecodeMessages, UnparsableBodyIsKeptUntouchedInUnhandled) {
    const char* text = R"({"type":"QUOTE","accountId":"A1","body":{"symbol":"EURUSD","bid":1.1}})";
    TraceLog log;
    auto message = decode_envelope(WsEnvelope::parse(text).value(), log.trace());
    EXPECT_EQ(message,
              (DxTradeMessage{message::Unhandled{"QUOTE", json::parse(R"({"symbol":"EURUSD","bid":1.1})")}}));
}

// SUMMARY entries are read so that malformed ones are reported, but the resulting message carries
// no data.
TEST(DecodeMessages, SummaryBecomesAnEmptySummaryMessage) {
    TraceLog log;
    auto message = decode_envelope(
        WsEnvelope::parse(R"({"type":"SUMMARY","body":[{"symbol":"EURUSD","dayHigh":1.2}]})").value(),
        log.trace());
    EXPECT_EQ(message, (DxTradeMessage{message::Summary{}}));
}

// is_accounts holds only for a successfully decoded ACCOUNTS message. An empty object body decodes
// to an empty accounts list. A null body fails to parse and becomes Unhandled, so is_accounts is
// false even though the type reads ACCOUNTS.
TEST(DecodeMessages, OnlyAccountsMessagesCountAsAccounts) {
    TraceLog log;
    EXPECT_TRUE(decode_envelope(WsEnvelope::parse(R"({"type":"ACCOUNTS","body":{}})").value(), log.trace())
                    .is_accounts());
    EXPECT_FALSE(decode_envelope(WsEnvelope::parse(R"({"type":"ACCOUNTS","body":null})").value(), log.trace())
                     .is_accounts());
    EXPECT_FALSE(decode_envelope(WsEnvelope::parse(R"({"type":"QUOTE","body":[]})").value(), log.trace())
                     .is_accounts());
}

}  // namespace
}  // namespace pelbrook::dxtrade
