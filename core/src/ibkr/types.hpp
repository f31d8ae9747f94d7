#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/types.hpp"
#include "tws/src/records.hpp"

// TWS records to the broker-neutral records. Pure functions: no I/O, no shared state.
namespace pelbrook::ibkr {

// Paper accounts are the ones whose code begins with "DU".
Account account_from_ibkr(const std::string& code);

// TWS status words to the system's; other words in upper case.
std::string normalize_order_status(std::string_view status);

// An open order, with the latest status record of its order id when there is one.
Order order_from_ibkr(const tws::OpenOrder& open, const std::optional<tws::OrderStatus>& status);

Position position_from_ibkr(const tws::Position& row);

// Account summary values by tag; a metric is present exactly when its tag is.
AccountMetrics metrics_from_summary(const std::map<std::string, double>& values);

Instrument instrument_from_ibkr(const tws::ContractDetails& details);

SymbolSuggest symbol_suggest_from_ibkr(const tws::ContractDescription& description);

// "STK" → "Stock" and so on; an unknown code → Other("<code>") with the code escaped.
std::string security_type_name(std::string_view code);

}  // namespace pelbrook::ibkr
