/*
 * Converts broker JSON into the record types and back. Each read_* function rejects a non-object
 * first, then pulls every key through one JsonFields reader and returns what finish makes of that
 * reader and the filled record, so a record with a bad field still comes back as one failed
 * Result. parse_json_strict is the way in from text, refusing any repeated member. The write side
 * emits orders only, as compact text with a null for every absent value. epoch_ms_to_iso turns
 * epoch milliseconds into UTC text through day counts and the two calendar conversions here.
 */
#include "core/src/types.hpp"

#include "core/src/json_fields.hpp"
#include "core/src/strict_json.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace pelbrook {

using nlohmann::json;

namespace {

// An absent text is written as an explicit null, so the key is still present in the output.
json optional_text(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
// A NaN or infinite value is written as null just like an absent one, since JSON has no literal
// for it.
json optional_double(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? json(*v) : json(nullptr);
}
template <typename T>
json optional_value(const std::optional<T>& v) {
    return v ? json(*v) : json(nullptr);
}

// ordered_json keeps keys in insertion order, so a leg always prints with its keys in this
// sequence.
nlohmann::ordered_json leg_json(const OrderLeg& leg) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["instrument"] = optional_text(leg.instrument);
    o["positionEffect"] = optional_text(leg.positionEffect);
    o["price"] = optional_double(leg.price);
    o["legRatio"] = optional_double(leg.legRatio);
    o["quantity"] = optional_double(leg.quantity);
    o["filledQuantity"] = optional_double(leg.filledQuantity);
    o["remainingQuantity"] = optional_double(leg.remainingQuantity);
    o["averagePrice"] = optional_double(leg.averagePrice);
    return o;
}

// Days since 1970-01-01 of a proleptic Gregorian date (valid far beyond ±262,000 years).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day at the end of the year; for 1970-01-01, y
    // becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 gives
    // 0.
    y -= m <= 2;
    // Rounds the 400-year era toward negative infinity, so yoe always lands in 0..399, even for
    // negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Inverse of days_from_civil: 0 goes to 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, giving
// day 1, month 1, and year 1969 + 1.
CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

// Rounds the quotient toward negative infinity, unlike `/`: floor_div(-1, 1000) is -1 where -1 /
// 1000 is 0, so instants before the epoch fall on the previous second and day.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The supported calendar: years -262144 to +262143, as wide as the usual date libraries go.
constexpr std::int64_t kMinYear = -262144;
constexpr std::int64_t kMaxYear = 262143;

}  // namespace

// Any JSON number, integer or float, comes back as a double; a string such as "1.5", a bool, or a
// missing key gives nullopt.
std::optional<double> nan_as_none(const json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// A string is returned as is; any other non-null value comes back as its compact JSON text, so 42
// gives "42" and true gives "true". With the replace handler, invalid UTF-8 inside nested strings
// is substituted instead of throwing.
std::optional<std::string> string_or_number(const json* value) {
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    return value->dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<json> parse_json_strict(std::string_view text) {
    // Refusing every duplicate makes the first repeated member stop the parse with a "duplicate
    // field" error.
    return read_json(text, [](const DuplicateMember&) { return false; });
}

Result<OrderLeg> read_order_leg(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    JsonFields r(value);
    OrderLeg leg;
    leg.instrument = r.text("instrument");
    leg.positionEffect = r.text("positionEffect");
    leg.price = r.lenient_number("price");
    leg.legRatio = r.lenient_number("legRatio");
    leg.quantity = r.lenient_number("quantity");
    leg.filledQuantity = r.lenient_number("filledQuantity");
    leg.remainingQuantity = r.lenient_number("remainingQuantity");
    leg.averagePrice = r.lenient_number("averagePrice");
    return finish(r, std::move(leg));
}

// Reads five keys that write_order_json never emits (instruments, the three times and
// rejectReason), so writing a read order and reading it back loses them.
Result<Order> read_order(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    JsonFields r(value);
    Order o;
    o.account = r.text("account");
    o.orderId = r.lenient_text("orderId");
    o.orderCode = r.text("orderCode");
    o.version = r.integer("version");
    o.clientOrderId = r.text("clientOrderId");
    o.actionCode = r.text("actionCode");
    o.legCount = r.integer("legCount");
    o.type = r.text("type");
    o.instrument = r.text("instrument");
    o.status = r.text("status");
    o.finalStatus = r.flag("finalStatus");
    o.side = r.text("side");
    o.tif = r.text("tif");
    o.legs = r.list<OrderLeg>("legs", read_order_leg);
    o.issueTime = r.text("issueTime");
    o.transactionTime = r.text("transactionTime");
    o.orderChainId = r.lenient_text("orderChainId");
    o.quantity = r.lenient_number("quantity");
    o.limitPrice = r.lenient_number("limitPrice");
    o.averagePrice = r.lenient_number("averagePrice");
    o.filledQuantity = r.lenient_number("filledQuantity");
    o.remainingQuantity = r.lenient_number("remainingQuantity");
    o.timeInForce = r.text("timeInForce");
    o.instruments = r.raw("instruments");
    o.createdTime = r.integer("createdTime");
    o.modifiedTime = r.integer("modifiedTime");
    o.lastFillTime = r.integer("lastFillTime");
    o.rejectReason = r.lenient_text("rejectReason");
    return finish(r, std::move(o));
}

Result<PositionKey> read_position_key(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    JsonFields r(value);
    PositionKey k;
    k.instrumentId = r.lenient_text("instrumentId");
    k.positionCode = r.text("positionCode");
    return finish(r, std::move(k));
}

Result<Position> read_position(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    JsonFields r(value);
    Position p;
    p.uid = r.text("uid");
    p.accountId = r.text("accountId");
    // The key is a nested object read by read_position_key.
    p.positionKey = r.record<PositionKey>("positionKey", read_position_key);
    p.quantity = r.number("quantity");
    p.cost = r.number("cost");
    p.costBasis = r.number("costBasis");
    p.openCost = r.number("openCost");
    p.marginRate = r.number("marginRate");
    p.time = r.integer("time");
    p.modifiedTime = r.integer("modifiedTime");
    p.userLogin = r.text("userLogin");
    p.takeProfit = r.raw("takeProfit");
    p.stopLoss = r.raw("stopLoss");
    p.symbol = r.text("symbol");
    return finish(r, std::move(p));
}

Result<AccountMetrics> read_account_metrics(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    JsonFields r(value);
    AccountMetrics m;
    m.availableFunds = r.number("availableFunds");
    m.openPl = r.number("openPl");
    m.equity = r.number("equity");
    m.initialMargin = r.number("initialMargin");
    m.maintenanceMargin = r.number("maintenanceMargin");
    m.netLiquidation = r.number("netLiquidation");
    m.cashWithoutLoan = r.number("cashWithoutLoan");
    m.stockBuyingPower = r.number("stockBuyingPower");
    m.settledFunds = r.number("settledFunds");
    m.dayClosedPl = r.number("dayClosedPl");
    m.dayNetPl = r.number("dayNetPl");
    m.dayOpenPl = r.number("dayOpenPl");
    return finish(r, std::move(m));
}

Result<Instrument> read_instrument(const json& value) {
    if (auto ok = expect_object(value); !ok) return fail(ok.error());
    JsonFields r(value);
    Instrument i;
    i.id = r.lenient_text("id");
    i.symbol = r.text("symbol");
    i.description = r.text("description");
    i.type = r.text("type");
    i.subtype = r.text("subtype");
    i.currency = r.text("currency");
    // The precision fields go through small_integer because the record keeps them as 32-bit ints.
    i.currencyPrecision = r.small_integer("currencyPrecision");
    i.precision = r.small_integer("precision");
    i.pipsSize = r.number("pipsSize");
    i.quantityIncrement = r.number("quantityIncrement");
    i.quantityPrecision = r.small_integer("quantityPrecision");
    i.priceIncrement = r.number("priceIncrement");
    i.lotSize = r.number("lotSize");
    i.multiplier = r.number("multiplier");
    i.open = r.flag("open");
    i.tradingHours = r.text("tradingHours");
    i.additionalFields = r.text_map("additionalFields");
    return finish(r, std::move(i));
}

// Every one of the 23 keys is always present: an absent value becomes null rather than being left
// out. Absent legs become null, while an empty legs vector becomes [].
std::string write_order_json(const Order& o) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["account"] = optional_text(o.account);
    j["orderId"] = optional_text(o.orderId);
    j["orderCode"] = optional_text(o.orderCode);
    j["version"] = optional_value(o.version);
    j["clientOrderId"] = optional_text(o.clientOrderId);
    j["actionCode"] = optional_text(o.actionCode);
    j["legCount"] = optional_value(o.legCount);
    j["type"] = optional_text(o.type);
    j["instrument"] = optional_text(o.instrument);
    j["status"] = optional_text(o.status);
    j["finalStatus"] = optional_value(o.finalStatus);
    j["side"] = optional_text(o.side);
    j["tif"] = optional_text(o.tif);
    if (o.legs) {
        nlohmann::ordered_json legs = nlohmann::ordered_json::array();
        for (const auto& leg : *o.legs) legs.push_back(leg_json(leg));
        j["legs"] = std::move(legs);
    } else {
        j["legs"] = nullptr;
    }
    j["issueTime"] = optional_text(o.issueTime);
    j["transactionTime"] = optional_text(o.transactionTime);
    j["orderChainId"] = optional_text(o.orderChainId);
    j["quantity"] = optional_double(o.quantity);
    j["limitPrice"] = optional_double(o.limitPrice);
    j["averagePrice"] = optional_double(o.averagePrice);
    j["filledQuantity"] = optional_double(o.filledQuantity);
    j["remainingQuantity"] = optional_double(o.remainingQuantity);
    j["timeInForce"] = optional_text(o.timeInForce);
    // Texts from a broker need not be valid UTF-8; never let one abort the write.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string epoch_ms_to_iso(std::int64_t ms) {
    const std::int64_t secs = floor_div(ms, 1000);
    const std::int64_t days = floor_div(secs, 86400);
    // Computed once on first use; a day count outside these bounds yields "".
    static const std::int64_t min_days = days_from_civil(kMinYear, 1, 1);
    static const std::int64_t max_days = days_from_civil(kMaxYear, 12, 31);
    if (days < min_days || days > max_days) return "";
    // Because days is floored, sod is always in 0..86399; for ms = -1, secs is -1, days -1 and sod
    // 86399, printing 23:59:59 of the day before the epoch.
    const std::int64_t sod = secs - days * 86400;
    const CivilDate date = civil_from_days(days);
    // A four-digit year, the case of every real timestamp, is written digit by digit: an order
    // push converts two per order.
    if (date.year >= 0 && date.year <= 9999) {
        char text[] = "0000-00-00T00:00:00Z";
        const auto put2 = [&text](std::size_t at, std::int64_t value) {
            text[at] = static_cast<char>('0' + value / 10);
            text[at + 1] = static_cast<char>('0' + value % 10);
        };
        // The year is written as two two-digit halves, so 1970 becomes put2(0, 19) and put2(2,
        // 70).
        put2(0, date.year / 100);
        put2(2, date.year % 100);
        put2(5, date.month);
        put2(8, date.day);
        put2(11, sod / 3600);
        put2(14, sod / 60 % 60);
        put2(17, sod % 60);
        // Dropping the array's terminating NUL leaves exactly 20 characters.
        return std::string(text, sizeof text - 1);
    }
    std::string year;
    if (date.year < 0) {
        // A negative year keeps at least four digits after its sign, so -5 prints as -0005, and a
        // year above 9999 gets a leading plus sign.
        year = fmt::format("-{:04}", -date.year);
    } else if (date.year > 9999) {
        year = fmt::format("+{}", date.year);
    } else {
        year = fmt::format("{:04}", date.year);
    }
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, date.month, date.day, sod / 3600,
                       sod / 60 % 60, sod % 60);
}

}  // namespace pelbrook
