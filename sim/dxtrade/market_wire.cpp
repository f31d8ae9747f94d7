/*
 * Converts the market's accounts, figures, instruments, positions and orders into the JSON objects
 * of the DXtrade web API, and wraps lists of them into push envelopes with `envelope`. The front's
 * snapshot, change and request handlers call the *_message functions and send the results inside
 * Atmosphere frames. `order_answer`, `instrument` and `suggestion` serve as HTTP answer bodies
 * instead. Money is rounded to the cent and order ids become decimal strings. The position code
 * built here is parsed back by the close-position request.
 */
#include "sim/dxtrade/market_wire.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sim/dxtrade/frames.hpp"

namespace pelbrook::sim::dxwire {

using market::OrderStatus;
using market::OrderType;
using market::Side;
using nlohmann::json;

namespace {

// Any value outside the four listed statuses also reads as WORKING.
const char* status_text(OrderStatus status) {
    switch (status) {
        case OrderStatus::Working: return "WORKING";
        case OrderStatus::Filled: return "FILLED";
        case OrderStatus::Cancelled: return "CANCELLED";
        case OrderStatus::Rejected: return "REJECTED";
    }
    return "WORKING";
}

// Money to the cent, so the figures read as the broker would send them.
double cents(double value) { return std::round(value * 100) / 100; }

}  // namespace

// The account id doubles as accountCode. The cash type and tradable asset types are the same for
// every account.
json account(const market::SimAccount& a) {
    return {{"id", a.id},
            {"accountCode", a.id},
            {"paperMoney", a.paper},
            {"cashType", "MARGIN"},
            {"tradeAssetTypes", json::array({"STOCK", "FOREX"})},
            {"currency", a.currency}};
}

json metrics(const market::AccountFigures& f) {
    return {{"availableFunds", cents(f.available_funds)},
            {"openPl", cents(f.open_pl)},
            {"equity", cents(f.equity)},
            {"initialMargin", cents(f.initial_margin)},
            {"maintenanceMargin", cents(f.maintenance_margin)},
            {"netLiquidation", cents(f.equity)},
            {"cashWithoutLoan", cents(f.cash)},
            {"stockBuyingPower", cents(f.buying_power)},
            {"settledFunds", cents(f.cash)},
            {"dayClosedPl", cents(f.day_closed_pl)},
            {"dayNetPl", cents(f.day_closed_pl + f.open_pl)},
            {"dayOpenPl", cents(f.open_pl)}};
}

// The tick is sent as both pip size and price increment. Quantities are whole units, with a lot
// size and multiplier of 1.
json instrument(const market::SimInstrument& i) {
    return {{"id", i.id},
            {"symbol", i.symbol},
            {"description", i.description},
            {"type", i.type},
            {"currency", i.currency},
            {"currencyPrecision", 2},
            {"precision", i.precision},
            {"pipsSize", i.tick},
            {"quantityIncrement", 1},
            {"quantityPrecision", 0},
            {"priceIncrement", i.tick},
            {"lotSize", 1},
            {"multiplier", 1},
            {"open", true}};
}

std::string position_code(const std::string& account, const std::string& symbol) {
    return fmt::format("{}:{}", account, symbol);
}

// instrumentId is sent as a string, and it is 0 when the caller found no instrument. costBasis and
// openCost are both the average price times the quantity to the cent, so 1.23456 times 1000 gives
// 1234.56.
json position(const market::MarketPosition& p, std::int64_t instrument_id) {
    std::string code = position_code(p.account, p.symbol);
    return {{"uid", code},
            {"accountId", p.account},
            {"positionKey", {{"instrumentId", std::to_string(instrument_id)}, {"positionCode", code}}},
            {"quantity", p.quantity},
            {"cost", p.avg_price},
            {"costBasis", cents(p.avg_price * p.quantity)},
            {"openCost", cents(p.avg_price * p.quantity)},
            {"marginRate", 0.5},
            {"time", p.opened_ms},
            {"modifiedTime", p.modified_ms},
            {"symbol", p.symbol}};
}

// The id text serves as orderId, orderCode and orderChainId; the cancel request reads orderChainId
// back as the integer id.
json order(const market::MarketOrder& o) {
    std::string id = std::to_string(o.id);
    bool filled = o.filled > 0;
    // remainingQuantity is quantity minus filled only while the order is working: 10 ordered and 4
    // filled gives 6, but it is 0 once cancelled.
    json leg = {{"instrument", o.symbol},
                {"positionEffect", o.closing ? "CLOSING" : "OPENING"},
                {"legRatio", 1},
                {"quantity", o.quantity},
                {"filledQuantity", o.filled},
                {"remainingQuantity", o.status == OrderStatus::Working ? o.quantity - o.filled : 0}};
    if (o.limit_price) leg["price"] = *o.limit_price;
    // averagePrice appears only after something has filled.
    if (filled) leg["averagePrice"] = o.avg_fill_price;
    // The top-level quantity is signed by side, so a SELL of 10 is -10, while the leg's stays
    // positive. finalStatus is true for every status except WORKING.
    json out = {{"account", o.account},
                {"orderId", id},
                {"orderCode", id},
                {"version", o.version},
                {"legCount", 1},
                {"type", o.type == OrderType::Limit ? "LIMIT" : "MARKET"},
                {"instrument", o.symbol},
                {"status", status_text(o.status)},
                {"finalStatus", o.status != OrderStatus::Working},
                {"side", o.side == Side::Buy ? "BUY" : "SELL"},
                {"tif", o.tif},
                {"timeInForce", o.tif},
                {"legs", json::array({leg})},
                {"orderChainId", id},
                {"quantity", o.side == Side::Buy ? o.quantity : -o.quantity},
                {"filledQuantity", o.filled},
                {"remainingQuantity", leg["remainingQuantity"]},
                {"createdTime", o.created_ms},
                {"modifiedTime", o.modified_ms}};
    if (o.limit_price) out["limitPrice"] = *o.limit_price;
    if (filled) {
        out["averagePrice"] = o.avg_fill_price;
        out["lastFillTime"] = o.modified_ms;
    }
    if (!o.reject_reason.empty()) out["rejectReason"] = o.reject_reason;
    return out;
}

json quote(const market::SimInstrument& i) {
    return {{"symbol", i.symbol},
            {"bid", i.bid},
            {"ask", i.ask},
            {"markPrice", i.last},
            {"date", i.quote_time_ms}};
}

json suggestion(const market::SimInstrument& i) {
    return {{"id", i.id}, {"name", i.symbol}, {"description", i.description}, {"type", i.type}};
}

// Holds only the id, the status and, when set, the reject reason.
json order_answer(const market::MarketOrder& o) {
    json out = {{"orderId", std::to_string(o.id)}, {"status", status_text(o.status)}};
    if (!o.reject_reason.empty()) out["rejectReason"] = o.reject_reason;
    return out;
}

// The envelope carries the current account's id. Every account, the current one included, is
// listed as available.
std::string accounts_message(const std::vector<market::SimAccount>& accounts,
                             const market::SimAccount& current) {
    json available = json::array();
    for (const auto& a : accounts) available.push_back(account(a));
    return envelope("ACCOUNTS", current.id,
                    {{"currentAccount", account(current)}, {"availableAccounts", available}});
}

std::string account_switched_message(const std::string& account) {
    return envelope("ACCOUNT_SWITCHED", account, {{"accountId", account}});
}

std::string metrics_message(const std::string& account, const market::AccountFigures& figures) {
    return envelope("ACCOUNT_METRICS", account, {{"allMetrics", metrics(figures)}});
}

// Each position's instrument id is looked up by symbol in `instruments`. With duplicates the last
// match wins, and with no match it is 0.
std::string positions_message(const std::string& account,
                              const std::vector<market::MarketPosition>& positions,
                              const std::vector<market::SimInstrument>& instruments) {
    json body = json::array();
    for (const auto& p : positions) {
        std::int64_t id = 0;
        for (const auto& i : instruments) {
            if (i.symbol == p.symbol) id = i.id;
        }
        body.push_back(position(p, id));
    }
    return envelope("POSITIONS", account, body);
}

std::string orders_message(const std::string& account, const std::vector<market::MarketOrder>& orders) {
    json body = json::array();
    for (const auto& o : orders) body.push_back(order(o));
    return envelope("ORDERS", account, body);
}

// Instrument and quote envelopes carry a null accountId, since they belong to no account.
std::string instruments_message(const std::vector<market::SimInstrument>& instruments) {
    json body = json::array();
    for (const auto& i : instruments) body.push_back(instrument(i));
    return envelope("INSTRUMENTS", nullptr, body);
}

std::string quotes_message(const std::vector<market::SimInstrument>& instruments) {
    json body = json::array();
    for (const auto& i : instruments) body.push_back(quote(i));
    return envelope("QUOTE", nullptr, body);
}

}  // namespace pelbrook::sim::dxwire
