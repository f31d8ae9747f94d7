/*
 * Fills the scripted TWS simulator with a fixed demo of two accounts, AAPL and MSFT contracts,
 * positions, an account summary, P&L, contract details, symbol samples and quotes. All of it is
 * written into script_ under mutex_.
 */
#include "sim/tws/server.hpp"
#include "sim/tws/session.hpp"

namespace pelbrook::sim {

namespace {

// A US stock routed through SMART, with the given primary exchange and its symbol repeated as the
// local symbol.
tws::Contract stock(std::string symbol, int con_id, std::string exchange) {
    tws::Contract c;
    c.con_id = con_id;
    c.symbol = std::move(symbol);
    c.sec_type = "STK";
    c.exchange = "SMART";
    c.primary_exchange = std::move(exchange);
    c.currency = "USD";
    c.local_symbol = c.symbol;
    c.trading_class = "NMS";
    return c;
}

// Contract details with the fixed tick, order types, exchanges, trading and liquid hours and size
// increments shared by both demo stocks.
tws::ContractDetails details(const tws::Contract& c, std::string long_name) {
    tws::ContractDetails d;
    d.contract = c;
    d.market_name = "NMS";
    d.min_tick = 0.01;
    d.order_types = "LMT,MKT,STP,STP LMT,TRAIL";
    d.valid_exchanges = "SMART,NASDAQ,NYSE,ARCA,ISLAND";
    d.price_magnifier = 1;
    d.long_name = std::move(long_name);
    d.industry = "Technology";
    d.time_zone_id = "US/Eastern";
    d.trading_hours = {"20250102:0400-20250102:2000", "20250103:0400-20250103:2000"};
    d.liquid_hours = {"20250102:0930-20250102:1600", "20250103:0930-20250103:1600"};
    d.stock_type = "COMMON";
    d.min_size = 0.0001;
    d.size_increment = 0.0001;
    d.suggested_size_increment = 100;
    return d;
}

}  // namespace

void TwsSim::seed_demo() {
    auto aapl = stock("AAPL", 265598, "NASDAQ");
    auto msft = stock("MSFT", 272093, "NASDAQ");
    // The contracts are built before taking the lock; only the writes to script_ need it.
    std::lock_guard lock(mutex_);
    auto& s = *script_;
    s.managed_accounts = "DU1234567,U7654321";
    s.next_valid_id = 1000;
    s.positions = {
        {"DU1234567", aapl, 100, 150.5}, {"DU1234567", msft, -20, 410.25}, {"U7654321", aapl, 5, 120}};
    // The summary is cleared before rows are appended, so seeding twice does not duplicate them;
    // the other fields are assigned whole.
    s.summary.clear();
    for (const auto& [tag, value] :
         std::vector<std::pair<std::string, std::string>>{{"AccountType", "INDIVIDUAL"},
                                                          {"NetLiquidation", "1000000.00"},
                                                          {"TotalCashValue", "950000.00"},
                                                          {"BuyingPower", "4000000.00"},
                                                          {"EquityWithLoanValue", "1000000.00"},
                                                          {"InitMarginReq", "12000.00"},
                                                          {"MaintMarginReq", "10000.00"},
                                                          {"AvailableFunds", "988000.00"}}) {
        // AccountType is plain text and gets no currency; each other tag of the paper account is
        // given in USD.
        s.summary.push_back({0, "DU1234567", tag, value, tag == "AccountType" ? "" : "USD"});
    }
    // The live account gets only a NetLiquidation row.
    s.summary.push_back({0, "U7654321", "NetLiquidation", "25000.00", "USD"});
    s.pnl = tws::PnL{0, 125.5, -40.25, 10.0};
    s.details = {details(aapl, "APPLE INC"), details(msft, "MICROSOFT CORP")};
    s.samples = {{aapl, {"OPT", "WAR"}}, {msft, {"OPT"}}};
    // The descriptions are set after the brace initialisation, which leaves them empty.
    s.samples[0].contract.description = "APPLE INC";
    s.samples[1].contract.description = "MICROSOFT CORP";
    s.market_prices = {{"AAPL", 151.0}, {"MSFT", 411.0}};
    // Both quotes use a 0.01 tick and keep bid and ask one cent or two either side of the market
    // price set above, for example 150.99 and 151.01 around 151.0.
    s.quotes["AAPL"] = {"AAPL", aapl.con_id, 0.01, false, {150.99, 151.01, 151.0, 300, 200, 100}};
    s.quotes["MSFT"] = {"MSFT", msft.con_id, 0.01, false, {410.98, 411.02, 411.0, 100, 100, 50}};
}

}  // namespace pelbrook::sim
