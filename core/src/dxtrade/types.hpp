#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/src/error.hpp"
#include "core/src/types.hpp"

namespace pelbrook::dxtrade {

// One account as DXtrade sends it. `id` may be any JSON value, null included.
struct DxTradeAccount {
    nlohmann::json id;
    std::optional<std::string> account_code;
    std::optional<bool> paper_money;
    std::optional<std::string> cash_type;
    std::optional<std::vector<std::string>> trade_asset_types;
    std::optional<std::string> currency;

    Account into_normalized() &&;
    bool operator==(const DxTradeAccount&) const = default;
};

struct AccountsBody {
    std::optional<DxTradeAccount> current_account;
    std::vector<DxTradeAccount> available_accounts;
    bool operator==(const AccountsBody&) const = default;
};

struct AccountMetricsBody {
    std::optional<AccountMetrics> all_metrics;
    bool operator==(const AccountMetricsBody&) const = default;
};

struct ShortLocateDestinationsBody {
    std::vector<std::string> destination_codes;
    bool operator==(const ShortLocateDestinationsBody&) const = default;
};

// One element of a QUOTE body.
struct QuoteWire {
    std::optional<std::string> symbol;
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<double> mark_price;
    std::optional<std::int64_t> date;
    bool operator==(const QuoteWire&) const = default;
};

// One element of a TRADE body.
struct TradeWire {
    std::optional<std::string> symbol;
    std::optional<double> last;
    std::optional<std::int64_t> volume;
    std::optional<std::int64_t> quantity;
    std::optional<std::int64_t> time;
    std::optional<std::int64_t> last_direction;
    bool operator==(const TradeWire&) const = default;
};

// One element of a SUMMARY body.
struct SummaryWire {
    std::optional<std::string> symbol;
    std::optional<double> day_high;
    std::optional<double> day_low;
    std::optional<double> day_open;
    std::optional<double> day_close_price;
    std::optional<double> prev_day_close;
    std::optional<std::int64_t> open_interest;
    std::optional<std::int64_t> quantity;
    bool operator==(const SummaryWire&) const = default;
};

// The decoded push messages, in their fixed order.
namespace message {

struct Accounts {
    std::vector<DxTradeAccount> available;
    std::optional<DxTradeAccount> current;
    bool operator==(const Accounts&) const = default;
};
struct AccountSwitched {
    std::string account_id;
    bool operator==(const AccountSwitched&) const = default;
};
struct AccountMetrics {
    std::string account;
    pelbrook::AccountMetrics metrics;
    bool operator==(const AccountMetrics&) const = default;
};
struct Orders {
    std::string account;
    std::vector<Order> orders;
    bool operator==(const Orders&) const = default;
};
struct Positions {
    std::string account;
    std::vector<Position> positions;
    bool operator==(const Positions&) const = default;
};
struct Instruments {
    std::vector<Instrument> instruments;
    bool operator==(const Instruments&) const = default;
};
struct Quotes {
    std::vector<PriceQuote> quotes;
    bool operator==(const Quotes&) const = default;
};
struct Trades {
    std::vector<PriceQuote> quotes;
    bool operator==(const Trades&) const = default;
};
// Summaries are checked and dropped: the list is always empty.
struct Summary {
    std::vector<PriceQuote> quotes;
    bool operator==(const Summary&) const = default;
};
struct ShortLocateDestinations {
    std::vector<std::string> codes;
    bool operator==(const ShortLocateDestinations&) const = default;
};
// A type we do not know, or a body of the wrong shape; yields no event.
struct Unhandled {
    std::string type;
    nlohmann::json body;
    bool operator==(const Unhandled&) const = default;
};

}  // namespace message

struct DxTradeMessage {
    using Variant =
        std::variant<message::Accounts, message::AccountSwitched, message::AccountMetrics, message::Orders,
                     message::Positions, message::Instruments, message::Quotes, message::Trades,
                     message::Summary, message::ShortLocateDestinations, message::Unhandled>;
    Variant value;

    bool is_accounts() const { return std::holds_alternative<message::Accounts>(value); }
    bool operator==(const DxTradeMessage&) const = default;
};

// A JSON value as text: null as "", a string unquoted, anything else as compact JSON.
std::string value_to_string(const nlohmann::json& value);

}  // namespace pelbrook::dxtrade
