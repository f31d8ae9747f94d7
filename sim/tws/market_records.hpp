#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/market/market.hpp"
#include "tws/src/records.hpp"

// How the demo market's records look on the TWS wire, as a gateway reports them.
namespace pelbrook::sim {

tws::Contract contract_of(const market::SimInstrument& instrument);
// The contract of an order's or position's symbol; a bare stock contract when the market does
// not know the symbol.
tws::Contract contract_for(const market::Market& market, const std::string& symbol);
tws::ContractDetails details_of(const market::SimInstrument& instrument);
tws::ContractDescription description_of(const market::SimInstrument& instrument);
tws::Position position_of(const market::MarketPosition& position, const tws::Contract& contract);

// Ids a gateway gives every order besides the client's order id.
std::int64_t perm_id_of(std::int64_t order_id);

// An order as OpenOrder reports it, with the gateway's status text.
tws::OpenOrder open_order_of(const market::MarketOrder& order, const tws::Contract& contract, int client_id,
                             const std::string& status);
tws::OrderStatus order_status_of(const market::MarketOrder& order, int client_id, const std::string& status,
                                 double last_fill_price);

// What an account looks like at one moment, for the account summary and P&L.
struct AccountPicture {
    std::string account;
    std::string currency = "USD";
    market::AccountFigures figures;
    double gross_position_value = 0;  // sum of the positions' absolute market values
    double stock_market_value = 0;    // signed sum of the positions' market values
};
AccountPicture picture_of(const market::Market& market, const std::string& account);

// The rows of the requested tags (a comma list; unknown tags give no rows, "$LEDGER",
// "$LEDGER:ALL" and "$LEDGER:<currency>" give the ledger rows).
std::vector<tws::AccountSummaryRow> summary_rows(int req_id, const AccountPicture& picture,
                                                 const std::string& tags);
tws::PnL pnl_of(int req_id, const market::AccountFigures& figures);

}  // namespace pelbrook::sim
