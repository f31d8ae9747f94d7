/*
 * Converts wire records into the app's own shapes. JSON ids become text. Orders get account,
 * instrument, side, tif and ISO times filled in only where the server left them empty.
 */
#include "core/src/dxtrade/decoding.hpp"

#include <string>
#include <utility>

namespace pelbrook::dxtrade {

using nlohmann::json;

std::string value_to_string(const json& value) {
    // Null gives empty text, a string its contents, and anything else its compact JSON: 42 becomes
    // "42".
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Rvalue-qualified: text members are moved out, so the wire record is spent afterwards.
Account DxTradeAccount::into_normalized() && {
    Account account;
    account.id = value_to_string(id);
    account.account_code = std::move(account_code);
    account.cash_type = std::move(cash_type);
    account.trade_asset_types = std::move(trade_asset_types);
    account.currency = std::move(currency);
    account.paper_money = paper_money;
    return account;
}

namespace {

// The byte-wise smallest member name, whatever order the object keeps its members in.
std::optional<std::string> first_member_name(const json& object) {
    std::optional<std::string> first;
    for (const auto& [name, _] : object.items()) {
        // For {"b":…,"a":…} this gives "a", whether the object keeps its members sorted or in
        // insertion order.
        if (!first || name < *first) first = name;
    }
    return first;
}

}  // namespace

void normalize_order(Order& order, std::string_view account) {
    // An empty account text leaves the order's account unset.
    if (!order.account && !account.empty()) order.account = std::string(account);
    if (!order.instrument && order.instruments && order.instruments->is_object()) {
        order.instrument = first_member_name(*order.instruments);
    }
    // A quantity of zero counts as BUY, and -5 as SELL.
    if (!order.side && order.quantity) order.side = *order.quantity >= 0 ? "BUY" : "SELL";
    if (!order.tif) order.tif = order.timeInForce;
    if (!order.issueTime && order.createdTime) order.issueTime = epoch_ms_to_iso(*order.createdTime);
    if (!order.transactionTime) {
        // The last fill time is preferred over the modification time.
        if (order.lastFillTime) {
            order.transactionTime = epoch_ms_to_iso(*order.lastFillTime);
        } else if (order.modifiedTime) {
            order.transactionTime = epoch_ms_to_iso(*order.modifiedTime);
        }
    }
}

}  // namespace pelbrook::dxtrade
