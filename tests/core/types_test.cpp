/*
 * Checks the JSON layer that turns pushed text into records and back. parse_json_strict rejects
 * malformed text and duplicate members at any depth. In each reader, some fields are lenient: a
 * wrong type becomes an absent value or a text form. Other fields are strict: a wrong type or an
 * out-of-range integer fails the whole record with a Json error that names the field.
 * write_order_json emits a fixed key order and writes null for absent and non-finite values.
 * epoch_ms_to_iso turns milliseconds into whole-second UTC text.
 */
#include "core/src/types.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <fmt/format.h>

namespace pelbrook {
namespace {

using nlohmann::json;

// A parse failure is recorded against the test, and a default (null) json is returned so the case
// can still run and report.
json parse(std::string_view text) {
    auto v = parse_json_strict(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : json();
}

TEST(OrderReading, LenientFieldsNeverFail) {
    // The string "NaN" and the boolean `true` become absent numbers instead of errors. The numeric
    // ids 98765 and 1.5 are turned into their text forms.
    auto o = read_order(parse(R"({"quantity":"NaN","orderId":98765,"orderChainId":1.5,"limitPrice":true})"));
    ASSERT_TRUE(o.has_value());
    EXPECT_FALSE(o->quantity.has_value());
    EXPECT_FALSE(o->limitPrice.has_value());
    EXPECT_EQ(o->orderId, "98765");
    EXPECT_EQ(o->orderChainId, "1.5");
}

TEST(OrderReading, StringOrNumberTexts) {
    struct Case {
        const char* value;
        std::optional<std::string> expected;
    };
    // Strings come back unquoted. Numbers, booleans, arrays and objects come back as compact JSON
    // text, so "[1, 2]" becomes "[1,2]". JSON null gives nullopt.
    const Case cases[] = {
        {R"("98765")", "98765"}, {"98765", "98765"},  {"1.5", "1.5"},
        {"true", "true"},        {"[1, 2]", "[1,2]"}, {R"({"a": 1})", R"({"a":1})"},
        {"null", std::nullopt},  {"-12", "-12"},
    };
    for (const auto& c : cases) {
        json v = parse(c.value);
        EXPECT_EQ(string_or_number(&v), c.expected) << c.value;
    }
    EXPECT_EQ(string_or_number(nullptr), std::nullopt);
}

TEST(OrderReading, NanAsNone) {
    struct Case {
        const char* value;
        std::optional<double> expected;
    };
    // Only a JSON number yields a value. The string "NaN", booleans, arrays, objects and null all
    // give none.
    const Case cases[] = {
        {"1", 1.0},           {"-2.5", -2.5},       {R"("NaN")", std::nullopt}, {"false", std::nullopt},
        {"[]", std::nullopt}, {"{}", std::nullopt}, {"null", std::nullopt}};
    for (const auto& c : cases) {
        json v = parse(c.value);
        EXPECT_EQ(nan_as_none(&v), c.expected) << c.value;
    }
}

TEST(RecordReading, StrictFieldsFailTheRecord) {
    // `version` must be an integer that fits int64. 3.0 and "3" fail, and 2^63 fails while 2^63−1
    // reads. Unknown keys are ignored, and explicit nulls count as absent. Inside legs, `price` is
    // lenient but `instrument` is strict.
    const std::pair<const char*, bool> orders[] = {
        {R"({"version":3})", true},
        {R"({"version":3.0})", false},
        {R"({"version":"3"})", false},
        {R"({"version":9223372036854775807})", true},
        {R"({"version":9223372036854775808})", false},
        {R"({"account":5})", false},
        {R"({"finalStatus":"true"})", false},
        {R"({"legs":{}})", false},
        {R"({"legs":[{"price":"x"}]})", true},
        {R"({"legs":[{"instrument":1}]})", false},
        {R"({"unknownKey":[1,2,3]})", true},
        {R"({"account":null,"version":null})", true},
        {R"([])", false},
    };
    for (const auto& [text, ok] : orders) EXPECT_EQ(read_order(parse(text)).has_value(), ok) << text;

    // Position quantity is strict, unlike order quantity, so "NaN" fails the record. instrumentId
    // accepts a number, but positionCode must be a string.
    const std::pair<const char*, bool> positions[] = {
        {R"({"quantity":"NaN"})", false},
        {R"({"quantity":5})", true},
        {R"({"positionKey":{"instrumentId":1234,"positionCode":"P1"}})", true},
        {R"({"positionKey":{"positionCode":7}})", false},
        {R"({"positionKey":"P1"})", false},
        {R"({"takeProfit":{"any":["thing"]}})", true},
        {R"({"time":1.5})", false},
    };
    for (const auto& [text, ok] : positions) EXPECT_EQ(read_position(parse(text)).has_value(), ok) << text;

    // The integer fields must fit int32. 3000000000 overflows, and -2147483648 is exactly the
    // minimum, so one below it fails. additionalFields values must be strings, while `id` may be a
    // number.
    const std::pair<const char*, bool> instruments[] = {
        {R"({"currencyPrecision":2})", true},
        {R"({"currencyPrecision":3000000000})", false},
        {R"({"precision":-2147483648})", true},
        {R"({"precision":-2147483649})", false},
        {R"({"additionalFields":{"a":"b"}})", true},
        {R"({"additionalFields":{"a":1}})", false},
        {R"({"id":77,"open":true,"lotSize":100})", true},
        {R"({"open":1})", false},
    };
    for (const auto& [text, ok] : instruments)
        EXPECT_EQ(read_instrument(parse(text)).has_value(), ok) << text;

    // Equity must be a number. Unknown members such as "other" do not matter.
    EXPECT_FALSE(read_account_metrics(parse(R"({"equity":"100"})")).has_value());
    EXPECT_TRUE(read_account_metrics(parse(R"({"equity":100,"other":"x"})")).has_value());
}

TEST(RecordReading, FailureNamesTheField) {
    // The error is of kind Json, and its message contains the failing key, here "version".
    auto o = read_order(parse(R"({"version":3.0})"));
    ASSERT_FALSE(o.has_value());
    EXPECT_EQ(o.error().kind(), Error::Kind::Json);
    EXPECT_NE(o.error().message().find("version"), std::string::npos);
}

TEST(RecordReading, FieldsLandWhereTheyBelong) {
    // The quantity -3 reads as -3.0, and 1700000000000 needs the 64-bit time field. The explicit
    // null for stopLoss leaves it absent.
    auto p = read_position(parse(
        R"({"uid":"u1","accountId":"A1","positionKey":{"instrumentId":"1234","positionCode":"PC"},
            "quantity":-3,"cost":10.5,"time":1700000000000,"symbol":"EURUSD","stopLoss":null})"));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->uid, "u1");
    EXPECT_EQ(p->positionKey->instrumentId, "1234");
    EXPECT_EQ(p->positionKey->positionCode, "PC");
    EXPECT_EQ(p->quantity, -3.0);
    EXPECT_EQ(p->time, 1700000000000);
    EXPECT_FALSE(p->stopLoss.has_value());

    auto i = read_instrument(parse(R"({"id":5,"symbol":"AAPL","additionalFields":{"k":"v"}})"));
    ASSERT_TRUE(i.has_value());
    // A numeric instrument id of 5 is stored as the text "5".
    EXPECT_EQ(i->id, "5");
    EXPECT_EQ(i->additionalFields->at("k"), "v");
}

// Records with many members are looked up another way than small ones; both read alike.
TEST(RecordReading, ManyMembersReadAsFew) {
    // Each padding member ends in a comma and precedes the real members, so the object stays valid
    // JSON. With extra = 0 the padding is empty.
    for (int extra : {0, 10, 100}) {
        std::string padding;
        for (int i = 0; i < extra; ++i) padding += fmt::format(R"("x{}":{},)", i, i);
        auto o = read_order(parse(fmt::format(
            R"({{{}"orderId":"O1","type":"LIMIT","side":"BUY","tif":"GTC","legCount":1,"limitPrice":1.5,"status":null}})",
            padding)));
        ASSERT_TRUE(o.has_value()) << extra;
        EXPECT_EQ(o->orderId, "O1") << extra;
        EXPECT_EQ(o->type, "LIMIT") << extra;
        EXPECT_EQ(o->side, "BUY") << extra;
        EXPECT_EQ(o->tif, "GTC") << extra;
        EXPECT_EQ(o->legCount, 1) << extra;
        EXPECT_EQ(o->limitPrice, 1.5) << extra;
        EXPECT_FALSE(o->status.has_value()) << extra;
        EXPECT_FALSE(o->account.has_value()) << extra;

        // A wrong-typed `side` must fail the record and be named in the error, whether the object
        // is small or padded.
        auto wrong = read_order(parse(fmt::format(R"({{{}"side":1}})", padding)));
        ASSERT_FALSE(wrong.has_value()) << extra;
        EXPECT_NE(wrong.error().message().find("side"), std::string::npos) << extra;
    }
}

TEST(StrictParsing, DuplicateMembersFail) {
    // A duplicate key fails at the top level and inside an object in an array. The same key in
    // sibling or nested objects is allowed.
    EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":2})").has_value());
    EXPECT_FALSE(parse_json_strict(R"({"legs":[{"price":1,"price":2}]})").has_value());
    EXPECT_TRUE(parse_json_strict(R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})").has_value());
    EXPECT_FALSE(parse_json_strict("{").has_value());
}

TEST(OrderWriting, EmptyOrderWritesAllKeysAsNull) {
    auto o = read_order(parse("{}"));
    ASSERT_TRUE(o.has_value());
    // Every key is written, in this fixed order, as null when the order read from `{}` leaves it
    // absent.
    EXPECT_EQ(write_order_json(*o),
              R"({"account":null,"orderId":null,"orderCode":null,"version":null,"clientOrderId":null,)"
              R"("actionCode":null,"legCount":null,"type":null,"instrument":null,"status":null,)"
              R"("finalStatus":null,"side":null,"tif":null,"legs":null,"issueTime":null,)"
              R"("transactionTime":null,"orderChainId":null,"quantity":null,"limitPrice":null,)"
              R"("averagePrice":null,"filledQuantity":null,"remainingQuantity":null,"timeInForce":null})");
}

TEST(OrderWriting, ValuesAndLegs) {
    Order o;
    o.account = "A\"1";
    o.version = 3;
    o.finalStatus = false;
    o.quantity = 1.0;
    o.limitPrice = std::numeric_limits<double>::quiet_NaN();
    o.averagePrice = std::numeric_limits<double>::infinity();
    o.filledQuantity = 0.1;
    o.remainingQuantity = 1e21;
    o.legs = std::vector<OrderLeg>{};
    o.createdTime = 5;
    o.instruments = json::object();
    const std::string text = write_order_json(o);
    // The quote inside the account is escaped. Integral doubles keep a decimal point (1.0). NaN
    // and infinity become null, and 1e21 is written as 1e+21. createdTime and instruments are
    // never written, even when they are set.
    EXPECT_NE(text.find(R"("account":"A\"1")"), std::string::npos);
    EXPECT_NE(text.find(R"("version":3,)"), std::string::npos);
    EXPECT_NE(text.find(R"("finalStatus":false,)"), std::string::npos);
    EXPECT_NE(text.find(R"("legs":[],)"), std::string::npos);
    EXPECT_NE(text.find(R"("quantity":1.0,"limitPrice":null,"averagePrice":null,"filledQuantity":0.1,)"),
              std::string::npos);
    EXPECT_NE(text.find(R"("remainingQuantity":1e+21,)"), std::string::npos);
    EXPECT_EQ(text.find("createdTime"), std::string::npos);
    EXPECT_EQ(text.find("instruments"), std::string::npos);

    OrderLeg leg;
    leg.instrument = "EURUSD";
    leg.price = 2.0;
    o.legs = std::vector<OrderLeg>{leg};
    EXPECT_NE(write_order_json(o).find(
                  R"("legs":[{"instrument":"EURUSD","positionEffect":null,"price":2.0,"legRatio":null,)"
                  R"("quantity":null,"filledQuantity":null,"remainingQuantity":null,"averagePrice":null}])"),
              std::string::npos);
}

TEST(OrderWriting, InvalidUtf8DoesNotAbort) {
    Order o;
    o.instrument = std::string("bad\xff");
    // Invalid UTF-8 in a field must not abort writing. Only the valid prefix is checked, so how
    // the bad byte is rendered stays open.
    EXPECT_NE(write_order_json(o).find(R"("instrument":"bad)"), std::string::npos);
}

TEST(EpochToIso, Table) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {1'700'000'000'000, "2023-11-14T22:13:20Z"},
        {1'700'000'000'999, "2023-11-14T22:13:20Z"},
        {951'782'400'000, "2000-02-29T00:00:00Z"},
        {253'402'300'799'000, "9999-12-31T23:59:59Z"},
        {253'402'300'800'000, "+10000-01-01T00:00:00Z"},
        {-62'167'219'200'000, "0000-01-01T00:00:00Z"},
        {-62'167'219'200'001, "-0001-12-31T23:59:59Z"},
        {std::numeric_limits<std::int64_t>::max(), ""},
        {std::numeric_limits<std::int64_t>::min(), ""},
    };
    // Milliseconds are floored to the second, so -1 falls in the previous second and ...999 stays
    // in the same one. Years past four digits get a leading '+', year zero prints as 0000, and
    // earlier years are negative. The int64 extremes give an empty string.
    for (const auto& [ms, text] : cases) EXPECT_EQ(epoch_ms_to_iso(ms), text) << ms;
}

}  // namespace
}  // namespace pelbrook
