#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/src/error.hpp"

namespace pelbrook {

// Broker-neutral records. The JSON keys of the readable ones are the DXtrade wire keys; the
// field names below are those keys. An absent value is never the same as zero or "".

struct OrderLeg {
    std::optional<std::string> instrument{};
    std::optional<std::string> positionEffect{};
    std::optional<double> price{};
    std::optional<double> legRatio{};
    std::optional<double> quantity{};
    std::optional<double> filledQuantity{};
    std::optional<double> remainingQuantity{};
    std::optional<double> averagePrice{};

    bool operator==(const OrderLeg&) const = default;
};

struct Order {
    std::optional<std::string> account{};
    std::optional<std::string> orderId{};
    std::optional<std::string> orderCode{};
    std::optional<std::int64_t> version{};
    std::optional<std::string> clientOrderId{};
    std::optional<std::string> actionCode{};
    std::optional<std::int64_t> legCount{};
    std::optional<std::string> type{};
    std::optional<std::string> instrument{};
    std::optional<std::string> status{};
    std::optional<bool> finalStatus{};
    std::optional<std::string> side{};
    std::optional<std::string> tif{};
    std::optional<std::vector<OrderLeg>> legs{};
    std::optional<std::string> issueTime{};
    std::optional<std::string> transactionTime{};
    std::optional<std::string> orderChainId{};
    std::optional<double> quantity{};
    std::optional<double> limitPrice{};
    std::optional<double> averagePrice{};
    std::optional<double> filledQuantity{};
    std::optional<double> remainingQuantity{};
    std::optional<std::string> timeInForce{};
    // Read only: let the DXtrade decoder fill instrument and times; never written.
    std::optional<nlohmann::json> instruments{};
    std::optional<std::int64_t> createdTime{};
    std::optional<std::int64_t> modifiedTime{};
    std::optional<std::int64_t> lastFillTime{};
    // Why the broker refused the order, when it says; shown, never written to the journal.
    std::optional<std::string> rejectReason{};

    bool operator==(const Order&) const = default;
};

struct PositionKey {
    std::optional<std::string> instrumentId{};
    std::optional<std::string> positionCode{};

    bool operator==(const PositionKey&) const = default;
};

struct Position {
    std::optional<std::string> uid{};
    std::optional<std::string> accountId{};
    std::optional<PositionKey> positionKey{};
    std::optional<double> quantity{};
    std::optional<double> cost{};
    std::optional<double> costBasis{};
    std::optional<double> openCost{};
    std::optional<double> marginRate{};
    std::optional<std::int64_t> time{};
    std::optional<std::int64_t> modifiedTime{};
    std::optional<std::string> userLogin{};
    std::optional<nlohmann::json> takeProfit{};
    std::optional<nlohmann::json> stopLoss{};
    std::optional<std::string> symbol{};

    bool operator==(const Position&) const = default;
};

struct AccountMetrics {
    std::optional<double> availableFunds{};
    std::optional<double> openPl{};
    std::optional<double> equity{};
    std::optional<double> initialMargin{};
    std::optional<double> maintenanceMargin{};
    std::optional<double> netLiquidation{};
    std::optional<double> cashWithoutLoan{};
    std::optional<double> stockBuyingPower{};
    std::optional<double> settledFunds{};
    std::optional<double> dayClosedPl{};
    std::optional<double> dayNetPl{};
    std::optional<double> dayOpenPl{};

    bool operator==(const AccountMetrics&) const = default;
};

struct Instrument {
    std::optional<std::string> id{};
    std::optional<std::string> symbol{};
    std::optional<std::string> description{};
    std::optional<std::string> type{};
    std::optional<std::string> subtype{};
    std::optional<std::string> currency{};
    std::optional<std::int32_t> currencyPrecision{};
    std::optional<std::int32_t> precision{};
    std::optional<double> pipsSize{};
    std::optional<double> quantityIncrement{};
    std::optional<std::int32_t> quantityPrecision{};
    std::optional<double> priceIncrement{};
    std::optional<double> lotSize{};
    std::optional<double> multiplier{};
    std::optional<bool> open{};
    std::optional<std::string> tradingHours{};
    std::optional<std::map<std::string, std::string>> additionalFields{};

    bool operator==(const Instrument&) const = default;
};

// Built by the connectors field by field; never read from or written to JSON.
struct Account {
    std::string id{};
    std::optional<std::string> account_code{};
    std::optional<std::string> cash_type{};
    std::optional<std::vector<std::string>> trade_asset_types{};
    std::optional<std::string> currency{};
    std::optional<bool> paper_money{};

    bool operator==(const Account&) const = default;
};

struct PriceQuote {
    std::optional<double> bid{};
    std::optional<double> ask{};
    std::optional<double> last{};
    std::optional<std::int64_t> time{};
    std::string symbol{};
    // The broker's data is delayed (not real time); unset when the broker does not say.
    std::optional<bool> delayed{};
    // Why the broker sends no prices for the symbol ("no market data: ..."); a price clears it.
    std::optional<std::string> note{};

    bool operator==(const PriceQuote&) const = default;
};

struct SymbolSuggest {
    std::optional<std::string> id{};
    std::optional<std::string> symbol{};
    std::optional<std::string> description{};
    std::optional<std::string> security_type{};

    bool operator==(const SymbolSuggest&) const = default;
};

// Readers: strict where the record demands it. A failure carries the reader's message and
// names the offending key. Parse text with parse_json_strict first.
Result<OrderLeg> read_order_leg(const nlohmann::json& value);
Result<Order> read_order(const nlohmann::json& value);
Result<PositionKey> read_position_key(const nlohmann::json& value);
Result<Position> read_position(const nlohmann::json& value);
Result<AccountMetrics> read_account_metrics(const nlohmann::json& value);
Result<Instrument> read_instrument(const nlohmann::json& value);

// Deeper nesting than any broker answer has. Bounding it keeps copying and printing a parsed
// value from recursing without limit.
inline constexpr int kMaxJsonDepth = 128;

// Parses JSON text and refuses a member given twice in any object, as the record readers demand,
// and nesting deeper than kMaxJsonDepth.
Result<nlohmann::json> parse_json_strict(std::string_view text);

// The order as one compact JSON object of its 23 writable keys, in declaration order.
std::string write_order_json(const Order& order);

// Lenient field readers: never fail for a wrong type. `value` is null when the key is missing.
std::optional<double> nan_as_none(const nlohmann::json* value);
std::optional<std::string> string_or_number(const nlohmann::json* value);

// Epoch milliseconds as YYYY-MM-DDTHH:MM:SSZ (UTC); "" outside the representable range.
std::string epoch_ms_to_iso(std::int64_t ms);

}  // namespace pelbrook
