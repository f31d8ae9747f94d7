/*
 * Checks normalize_order, which fills absent order fields from other fields or from the envelope's
 * account but never overwrites a field the order already has. It also checks that ORDERS decoding
 * applies this to every order in the list, and that DxTradeAccount::into_normalized carries every
 * field across.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/src/dxtrade/decoding.hpp"
#include "tests/core/dxtrade/decode_test_support.hpp"

namespace pelbrook::dxtrade {
namespace {

using nlohmann::json;

// Each case is read twice with read_order: once as sent and once as the fields expected
// afterwards. Fields the case does not name must come out as sent.
struct OrdersCase {
    const char* name;
    const char* order;       // one order as DXtrade sends it
    const char* account;     // the envelope's account text
    const char* normalised;  // the fields it must end up with (others as sent)
};

// Rules shown: the envelope's account is used only when the order has none and that text is
// non-empty. The instrument is the smallest key of an instruments object, compared bytewise, so
// "A" beats "B" and "a". Side follows the sign of a numeric quantity: below zero is SELL, zero or
// above is BUY. Milliseconds are formatted as whole seconds in UTC: lastFillTime wins over
// modifiedTime, -1 lands one second before the epoch, and a time too large for the calendar gives
// an empty issueTime.
const OrdersCase kCases[] = {
    {"account from the envelope", R"({})", "A1", R"({"account":"A1"})"},
    {"own account kept", R"({"account":"B2"})", "A1", R"({"account":"B2"})"},
    {"no account anywhere", R"({})", "", R"({})"},
    {"instrument from the smallest member name", R"({"instruments":{"B":{},"A":{},"a":{}}})", "",
     R"({"instrument":"A"})"},
    {"instrument kept", R"({"instrument":"X","instruments":{"A":{}}})", "", R"({"instrument":"X"})"},
    {"empty instruments object", R"({"instruments":{}})", "", R"({})"},
    {"instruments that are not an object", R"({"instruments":["A"]})", "", R"({})"},
    {"negative quantity sells", R"({"quantity":-3})", "", R"({"side":"SELL"})"},
    {"zero quantity buys", R"({"quantity":0})", "", R"({"side":"BUY"})"},
    {"positive quantity buys", R"({"quantity":2.5})", "", R"({"side":"BUY"})"},
    {"side kept whatever the quantity", R"({"side":"BUY","quantity":-3})", "", R"({"side":"BUY"})"},
    {"quantity the text NaN leaves side absent", R"({"quantity":"NaN"})", "", R"({})"},
    {"tif from timeInForce", R"({"timeInForce":"GTC"})", "", R"({"tif":"GTC"})"},
    {"tif kept", R"({"tif":"DAY","timeInForce":"GTC"})", "", R"({"tif":"DAY"})"},
    {"issue time from creation time", R"({"createdTime":1700000000999})", "",
     R"({"issueTime":"2023-11-14T22:13:20Z"})"},
    {"issue time kept", R"({"issueTime":"x","createdTime":0})", "", R"({"issueTime":"x"})"},
    {"creation time out of the calendar's range", R"({"createdTime":9223372036854775807})", "",
     R"({"issueTime":""})"},
    {"transaction time from last fill before modification",
     R"({"lastFillTime":0,"modifiedTime":1700000000000})", "",
     R"({"transactionTime":"1970-01-01T00:00:00Z"})"},
    {"transaction time from modification", R"({"modifiedTime":-1})", "",
     R"({"transactionTime":"1969-12-31T23:59:59Z"})"},
    {"transaction time kept", R"({"transactionTime":"t","lastFillTime":0})", "",
     R"({"transactionTime":"t"})"},
    {"status words are not translated", R"({"status":"CANCELLED","finalStatus":true})", "",
     R"({"status":"CANCELLED","finalStatus":true})"},
};

// expected starts as the order as sent, with the wanted fields laid over it. Any field that
// normalisation must leave alone therefore keeps its sent value, and a field changed beyond the
// wanted ones makes the test fail.
TEST(DecodeOrders, FillsOnlyWhatIsMissing) {
    for (const auto& c : kCases) {
        Order sent = read_order(json::parse(c.order)).value();
        Order expected = sent;
        const Order wanted = read_order(json::parse(c.normalised)).value();
        // Start from the order as sent and lay the wanted fields over it.
        auto take = [](auto& field, const auto& value) {
            if (value) field = value;
        };
        take(expected.account, wanted.account);
        take(expected.instrument, wanted.instrument);
        take(expected.side, wanted.side);
        take(expected.tif, wanted.tif);
        take(expected.issueTime, wanted.issueTime);
        take(expected.transactionTime, wanted.transactionTime);
        take(expected.status, wanted.status);
        take(expected.finalStatus, wanted.finalStatus);
        // Normalises in place. An empty account text stands for an envelope that has no account
        // id.
        normalize_order(sent, c.account);
        EXPECT_EQ(sent, expected) << c.name;
    }
}

// Worked through: the first order gets A1 from the envelope, instrument A, SELL from -3, and a
// transactionTime from modifiedTime. It has no createdTime, so issueTime stays absent. The second
// order keeps its own A9 and its sent SELL. tif comes from timeInForce, and createdTime 0 becomes
// the epoch second.
TEST(DecodeOrders, OrdersMessageAppliesTheNormalisationToEveryOrder) {
    testing::TraceLog log;
    const auto events = testing::events_of(
        R"({"type":"ORDERS","accountId":"A1","body":[
              {"orderId":1,"quantity":-3,"instruments":{"B":{},"A":{}},"modifiedTime":1700000000000},
              {"orderId":"2","account":"A9","side":"SELL","quantity":5,"timeInForce":"GTC","createdTime":0}]})",
        log.trace());
    ASSERT_EQ(events.size(), 1u);
    const auto& orders = std::get<event::Orders>(events[0]);
    EXPECT_EQ(orders.account_id, "A1");
    ASSERT_EQ(orders.orders.size(), 2u);
    EXPECT_EQ(orders.orders[0].account, "A1");
    // The numeric orderId 1 is stored as the text "1".
    EXPECT_EQ(orders.orders[0].orderId, "1");
    EXPECT_EQ(orders.orders[0].instrument, "A");
    EXPECT_EQ(orders.orders[0].side, "SELL");
    EXPECT_EQ(orders.orders[0].transactionTime, "2023-11-14T22:13:20Z");
    EXPECT_EQ(orders.orders[0].issueTime, std::nullopt);
    EXPECT_EQ(orders.orders[1].account, "A9");
    EXPECT_EQ(orders.orders[1].side, "SELL");
    EXPECT_EQ(orders.orders[1].tif, "GTC");
    EXPECT_EQ(orders.orders[1].issueTime, "1970-01-01T00:00:00Z");
}

// Without an accountId the event's account is the empty string. The empty text fills nothing, so
// an order without its own account stays without one, and "B" is kept as sent.
TEST(DecodeOrders, MissingEnvelopeAccountLeavesOrdersTheirOwn) {
    testing::TraceLog log;
    const auto events = testing::events_of(
        R"({"type":"ORDERS","body":[{"orderId":1},{"orderId":2,"account":"B"}]})", log.trace());
    ASSERT_EQ(events.size(), 1u);
    const auto& orders = std::get<event::Orders>(events[0]);
    EXPECT_EQ(orders.account_id, "");
    EXPECT_EQ(orders.orders[0].account, std::nullopt);
    EXPECT_EQ(orders.orders[1].account, "B");
}

// The wire account lists paperMoney right after the code, while Account lists it last; the test
// fixes that mapping. The numeric id 1234567 becomes the text "1234567", and a default-built wire
// account turns into a default Account.
TEST(DecodeAccounts, NormalisedAccountKeepsEveryField) {
    DxTradeAccount wire{json(1234567), "Code", false, "CASH", std::vector<std::string>{"STOCK"}, "EUR"};
    Account expected{"1234567", "Code", "CASH", std::vector<std::string>{"STOCK"}, "EUR", false};
    EXPECT_EQ(std::move(wire).into_normalized(), expected);
    EXPECT_EQ(DxTradeAccount{}.into_normalized(), Account{});
}

}  // namespace
}  // namespace pelbrook::dxtrade
