/*
 * Converts the simulated market's instruments, positions, orders and account figures into the TWS
 * records a gateway would report. Instruments whose type is "FOREX" become CASH contracts on
 * IDEALPRO, and every other instrument becomes a SMART-routed stock. Account summaries work in two
 * steps: picture_of reads the market once into an AccountPicture, then summary_rows and the static
 * tag table work only from that picture. Order records get a perm id that is a fixed offset from
 * the market's order id.
 */
#include "sim/tws/market_records.hpp"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

namespace pelbrook::sim {

namespace {

bool is_forex(const market::SimInstrument& instrument) { return instrument.type == "FOREX"; }

// "EURUSD" is "EUR.USD" to a gateway.
std::string pair_name(const std::string& symbol) {
    // Only six-character symbols are split three and three; any other length is returned
    // unchanged, without a dot.
    return symbol.size() == 6 ? symbol.substr(0, 3) + "." + symbol.substr(3) : symbol;
}

std::string money(double value) {
    char text[64];
    // Fixed notation with two decimals, so 1234.567 becomes "1234.57" and 0 becomes "0.00".
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string ratio(double numerator, double denominator) {
    char text[64];
    // Six decimals; a zero denominator gives "0.000000" instead of dividing, so an account with
    // zero equity reports Cushion and Leverage as zero.
    std::snprintf(text, sizeof text, "%.6f", denominator != 0 ? numerator / denominator : 0.0);
    return text;
}

std::vector<std::string> split_tags(const std::string& tags) {
    std::vector<std::string> out;
    std::stringstream in(tags);
    for (std::string tag; std::getline(in, tag, ',');) {
        // Empty pieces from doubled or trailing commas are dropped, so "A,,B," yields two tags;
        // spaces are kept, so " A" matches no known tag.
        if (!tag.empty()) out.push_back(tag);
    }
    return out;
}

// in_currency decides whether the row carries the account's currency; the account type, counts and
// ratios go out with an empty currency.
struct TagValue {
    std::string value;
    bool in_currency = true;
};

// The account tags a gateway knows, computed from the account's picture.
const std::map<std::string, std::function<TagValue(const AccountPicture&)>>& account_tags() {
    using P = const AccountPicture&;
    // Built once on first use and looked up by exact tag name. Several tags share one figure:
    // NetLiquidation, EquityWithLoanValue and RegTEquity are all equity.
    // PreviousDayEquityWithLoanValue takes today's open and closed P&L back out of equity. For
    // example, equity 10000, open 300 and closed 200 give "9500.00".
    static const std::map<std::string, std::function<TagValue(P)>> tags = {
        {"AccountType", [](P) { return TagValue{"INDIVIDUAL", false}; }},
        {"NetLiquidation", [](P p) { return TagValue{money(p.figures.equity)}; }},
        {"TotalCashValue", [](P p) { return TagValue{money(p.figures.cash)}; }},
        {"SettledCash", [](P p) { return TagValue{money(p.figures.cash)}; }},
        {"AccruedCash", [](P) { return TagValue{money(0)}; }},
        {"BuyingPower", [](P p) { return TagValue{money(p.figures.buying_power)}; }},
        {"EquityWithLoanValue", [](P p) { return TagValue{money(p.figures.equity)}; }},
        {"PreviousDayEquityWithLoanValue",
         [](P p) { return TagValue{money(p.figures.equity - p.figures.open_pl - p.figures.day_closed_pl)}; }},
        {"GrossPositionValue", [](P p) { return TagValue{money(p.gross_position_value)}; }},
        {"RegTEquity", [](P p) { return TagValue{money(p.figures.equity)}; }},
        {"RegTMargin", [](P p) { return TagValue{money(p.figures.initial_margin)}; }},
        {"SMA", [](P p) { return TagValue{money(p.figures.available_funds)}; }},
        {"InitMarginReq", [](P p) { return TagValue{money(p.figures.initial_margin)}; }},
        {"MaintMarginReq", [](P p) { return TagValue{money(p.figures.maintenance_margin)}; }},
        {"AvailableFunds", [](P p) { return TagValue{money(p.figures.available_funds)}; }},
        {"ExcessLiquidity",
         [](P p) { return TagValue{money(p.figures.equity - p.figures.maintenance_margin)}; }},
        {"Cushion",
         [](P p) {
             // Cushion is the share of equity left above maintenance margin: equity 100000 with
             // maintenance 25000 gives "0.750000".
             return TagValue{ratio(p.figures.equity - p.figures.maintenance_margin, p.figures.equity), false};
         }},
        {"FullInitMarginReq", [](P p) { return TagValue{money(p.figures.initial_margin)}; }},
        {"FullMaintMarginReq", [](P p) { return TagValue{money(p.figures.maintenance_margin)}; }},
        {"FullAvailableFunds", [](P p) { return TagValue{money(p.figures.available_funds)}; }},
        {"FullExcessLiquidity",
         [](P p) { return TagValue{money(p.figures.equity - p.figures.maintenance_margin)}; }},
        {"LookAheadNextChange", [](P) { return TagValue{"0", false}; }},
        {"LookAheadInitMarginReq", [](P p) { return TagValue{money(p.figures.initial_margin)}; }},
        {"LookAheadMaintMarginReq", [](P p) { return TagValue{money(p.figures.maintenance_margin)}; }},
        {"LookAheadAvailableFunds", [](P p) { return TagValue{money(p.figures.available_funds)}; }},
        {"LookAheadExcessLiquidity",
         [](P p) { return TagValue{money(p.figures.equity - p.figures.maintenance_margin)}; }},
        {"HighestSeverity", [](P) { return TagValue{"0", false}; }},
        {"DayTradesRemaining", [](P) { return TagValue{"-1", false}; }},
        {"Leverage", [](P p) { return TagValue{ratio(p.gross_position_value, p.figures.equity), false}; }},
    };
    return tags;
}

// The ledger of one currency; every demo account keeps all of its money in its own currency.
std::vector<std::pair<std::string, std::string>> ledger(const AccountPicture& p) {
    // The rows come in this fixed order, and summary_rows repeats the whole block once for each
    // currency label requested. Cash fills both balance rows.
    return {{"CashBalance", money(p.figures.cash)},
            {"TotalCashBalance", money(p.figures.cash)},
            {"StockMarketValue", money(p.stock_market_value)},
            {"NetLiquidationByCurrency", money(p.figures.equity)},
            {"UnrealizedPnL", money(p.figures.open_pl)},
            {"RealizedPnL", money(p.figures.day_closed_pl)},
            {"ExchangeRate", "1.00"}};
}

}  // namespace

// The instrument id is narrowed to 32 bits for con_id. Forex uses the dotted pair as both local
// symbol and trading class. Every stock gets the same primary exchange and trading class, whatever
// the instrument.
tws::Contract contract_of(const market::SimInstrument& instrument) {
    tws::Contract c;
    c.con_id = static_cast<std::int32_t>(instrument.id);
    c.symbol = instrument.symbol;
    c.currency = instrument.currency;
    c.description = instrument.description;
    if (is_forex(instrument)) {
        c.sec_type = "CASH";
        c.exchange = "IDEALPRO";
        c.local_symbol = pair_name(instrument.symbol);
        c.trading_class = c.local_symbol;
    } else {
        c.sec_type = "STK";
        c.exchange = "SMART";
        c.primary_exchange = "NASDAQ";
        c.local_symbol = instrument.symbol;
        c.trading_class = "NMS";
    }
    return c;
}

tws::Contract contract_for(const market::Market& market, const std::string& symbol) {
    // A known symbol goes through contract_of. Otherwise the contract is built from the symbol
    // alone, with con_id left at its default, USD currency and no primary exchange.
    if (auto instrument = market.instrument(symbol)) return contract_of(*instrument);
    tws::Contract c;
    c.symbol = symbol;
    c.sec_type = "STK";
    c.exchange = "SMART";
    c.currency = "USD";
    c.local_symbol = symbol;
    return c;
}

tws::ContractDetails details_of(const market::SimInstrument& instrument) {
    tws::ContractDetails d;
    d.contract = contract_of(instrument);
    // The description moves from the contract to long_name, so the details carry it only once.
    d.contract.description.clear();
    d.long_name = instrument.description;
    d.min_tick = instrument.tick;
    d.price_magnifier = 1;
    d.time_zone_id = "US/Eastern";
    // The two branches differ mainly in order increments: forex suggests 20000 units and stocks
    // suggest 100 shares. Both allow a size of 1.
    if (is_forex(instrument)) {
        d.market_name = d.contract.local_symbol;
        d.order_types = "LMT,MKT";
        d.valid_exchanges = "IDEALPRO";
        d.trading_hours = {"20250102:1715-20250103:1700"};
        d.liquid_hours = d.trading_hours;
        d.min_size = 1;
        d.size_increment = 1;
        d.suggested_size_increment = 20000;
    } else {
        d.market_name = "NMS";
        d.order_types = "LMT,MKT";
        d.valid_exchanges = "SMART,NASDAQ,NYSE,ARCA,ISLAND";
        d.industry = "Technology";
        d.trading_hours = {"20250102:0400-20250102:2000", "20250103:0400-20250103:2000"};
        d.liquid_hours = {"20250102:0930-20250102:1600", "20250103:0930-20250103:1600"};
        d.stock_type = "COMMON";
        d.min_size = 1;
        d.size_increment = 1;
        d.suggested_size_increment = 100;
    }
    return d;
}

tws::ContractDescription description_of(const market::SimInstrument& instrument) {
    tws::ContractDescription d;
    d.contract = contract_of(instrument);
    // Only non-forex instruments list OPT and WAR as derivative types.
    if (!is_forex(instrument)) d.derivative_sec_types = {"OPT", "WAR"};
    return d;
}

tws::Position position_of(const market::MarketPosition& position, const tws::Contract& contract) {
    // Aggregate initialisation follows tws::Position's member order: account, contract, quantity,
    // average price.
    return {position.account, contract, position.quantity, position.avg_price};
}

// Order 42, for example, gets perm id 1000000042.
std::int64_t perm_id_of(std::int64_t order_id) { return 1'000'000'000 + order_id; }

tws::OpenOrder open_order_of(const market::MarketOrder& order, const tws::Contract& contract, int client_id,
                             const std::string& status) {
    tws::OpenOrder oo;
    oo.order_id = static_cast<std::int32_t>(order.id);
    oo.contract = contract;
    // The contract description is cleared, so OpenOrder carries no description text.
    oo.contract.description.clear();
    auto& o = oo.order;
    o.order_id = oo.order_id;
    o.client_id = client_id;
    o.perm_id = perm_id_of(order.id);
    o.action = order.side == market::Side::Buy ? "BUY" : "SELL";
    o.total_quantity = order.quantity;
    // Every order type other than Market is reported as LMT.
    o.order_type = order.type == market::OrderType::Market ? "MKT" : "LMT";
    o.lmt_price = order.limit_price;
    o.tif = order.tif;
    o.account = order.account;
    oo.state.status = status;
    return oo;
}

tws::OrderStatus order_status_of(const market::MarketOrder& order, int client_id, const std::string& status,
                                 double last_fill_price) {
    tws::OrderStatus s;
    s.order_id = static_cast<std::int32_t>(order.id);
    s.status = status;
    s.filled = order.filled;
    // Remaining is clamped at zero, so an order with more filled than ordered never shows negative
    // remaining. Quantity 100 with 30 filled gives 70.
    s.remaining = std::max(0.0, order.quantity - order.filled);
    s.avg_fill_price = order.avg_fill_price;
    s.perm_id = perm_id_of(order.id);
    s.last_fill_price = last_fill_price;
    s.client_id = client_id;
    return s;
}

AccountPicture picture_of(const market::Market& market, const std::string& account) {
    AccountPicture p;
    p.account = account;
    for (const auto& known : market.accounts()) {
        // Currency stays at the "USD" default when the account is not listed. If the account
        // appears twice, the last match wins.
        if (known.id == account) p.currency = known.currency;
    }
    // Without figures from the market, the picture keeps default-constructed figures.
    if (auto figures = market.figures(account)) p.figures = *figures;
    for (const auto& position : market.positions(account)) {
        // Market value is cost plus unrealized P&L. For example, −10 shares at 50 with +20
        // unrealized gives −480: gross value gains 480 and stock value loses 480.
        double value = position.quantity * position.avg_price + position.unrealized_pl;
        p.gross_position_value += std::abs(value);
        p.stock_market_value += value;
    }
    return p;
}

std::vector<tws::AccountSummaryRow> summary_rows(int req_id, const AccountPicture& picture,
                                                 const std::string& tags) {
    std::vector<tws::AccountSummaryRow> rows;
    const std::string& currency = picture.currency;
    auto add = [&](const std::string& tag, std::string value, std::string row_currency) {
        rows.push_back({req_id, picture.account, tag, std::move(value), std::move(row_currency)});
    };
    for (const auto& tag : split_tags(tags)) {
        if (auto known = account_tags().find(tag); known != account_tags().end()) {
            auto value = known->second(picture);
            // Tags whose value is not in currency get an empty currency field.
            add(tag, value.value, value.in_currency ? currency : "");
        } else if (tag == "$LEDGER" || tag == "$LEDGER:ALL" || tag == "$LEDGER:" + currency) {
            std::vector<std::string> currencies;
            if (tag != "$LEDGER:" + currency) currencies.push_back("BASE");
            if (tag != "$LEDGER") currencies.push_back(currency);
            for (const auto& in : currencies) {
                for (const auto& [ledger_tag, value] : ledger(picture)) add(ledger_tag, value, in);
            }
        }
    }
    return rows;
}

tws::PnL pnl_of(int req_id, const market::AccountFigures& figures) {
    // Daily P&L is open plus closed P&L for the day: open 150 and closed −50 give a daily 100.
    return {req_id, figures.open_pl + figures.day_closed_pl, figures.open_pl, figures.day_closed_pl};
}

}  // namespace pelbrook::sim
