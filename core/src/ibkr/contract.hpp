#pragma once

#include <string>
#include <string_view>

#include "tws/src/records.hpp"

namespace pelbrook::ibkr {

// The US stock contract of a symbol, routed SMART: what every order, lookup and quote line of
// this connector names.
inline tws::Contract stock_contract(std::string_view symbol) {
    tws::Contract contract;
    contract.symbol = std::string(symbol);
    contract.sec_type = "STK";
    contract.exchange = "SMART";
    contract.currency = "USD";
    return contract;
}

}  // namespace pelbrook::ibkr
