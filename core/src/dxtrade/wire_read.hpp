#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/src/dxtrade/types.hpp"
#include "core/src/error.hpp"

namespace pelbrook::dxtrade {

// Strict readers of the DXtrade wire records: a wrong kind or a missing required member fails
// the record with a message naming the member; unknown members are ignored.
Result<DxTradeAccount> read_dxtrade_account(const nlohmann::json& value);
Result<AccountsBody> read_accounts_body(const nlohmann::json& value);
Result<AccountMetricsBody> read_account_metrics_body(const nlohmann::json& value);
Result<ShortLocateDestinationsBody> read_short_locate_destinations_body(const nlohmann::json& value);
Result<QuoteWire> read_quote_wire(const nlohmann::json& value);
Result<TradeWire> read_trade_wire(const nlohmann::json& value);
Result<SummaryWire> read_summary_wire(const nlohmann::json& value);

// A JSON array whose every element reads as a record; one bad element fails the whole list.
template <typename Record>
Result<std::vector<Record>> read_array(const nlohmann::json& value,
                                       Result<Record> (*read)(const nlohmann::json&)) {
    if (!value.is_array())
        return fail(Error::json(fmt::format("type must be array, but is {}", value.type_name())));
    std::vector<Record> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto record = read(value[i]);
        if (!record) return fail(Error::json(fmt::format("[{}]: {}", i, record.error().message())));
        out.push_back(std::move(*record));
    }
    return out;
}

}  // namespace pelbrook::dxtrade
