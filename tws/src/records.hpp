/*
 * Plain value records for what the server sends and what the encoders write: contracts, orders and
 * their states, executions, commissions, notices, positions, account rows, PnL and contract
 * details. Each record compares field by field with a defaulted ==. Optionals keep unset apart
 * from zero, so a decoded record equals a hand-built one only if their unset fields also match.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tws {

// What TWS calls a contract. Fields a message does not carry stay at their defaults.
struct Contract {
    // Each encoder that sends a contract writes this first among the contract fields.
    std::int32_t con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string last_trade_date_or_contract_month;
    double strike = 0;
    std::string right;
    std::string multiplier;
    std::string exchange;
    std::string primary_exchange;
    std::string currency;
    std::string local_symbol;
    std::string trading_class;
    // No encoder writes description.
    std::string description;
    // Sent only by encode_req_contract_data.
    std::string issuer_id;

    bool operator==(const Contract&) const = default;
};

// An order as placed and as reported back in OpenOrder. Unset numbers are empty optionals.
struct Order {
    // encode_place_order takes the order id as an argument and does not write this field, nor
    // client_id or perm_id.
    std::int32_t order_id = 0;
    // Together with perm_id, order_key reads this for an OpenOrder to decide whether the order is
    // this client's.
    std::int32_t client_id = 0;
    std::int64_t perm_id = 0;
    std::string action;
    // Must be set for encode_place_order, which fails on an empty optional but accepts 0.
    std::optional<double> total_quantity;
    std::string order_type;
    std::optional<double> lmt_price;
    std::optional<double> aux_price;
    std::string tif;
    std::string oca_group;
    std::string account;
    std::string order_ref;
    bool transmit = true;
    std::int32_t parent_id = 0;
    bool outside_rth = false;
    std::string good_after_time;
    std::string good_till_date;
    std::optional<double> trail_stop_price;
    std::optional<double> trailing_percent;

    bool operator==(const Order&) const = default;
};

struct OrderState {
    std::string status;
    std::string warning_text;

    bool operator==(const OrderState&) const = default;
};

// OpenOrder (5).
struct OpenOrder {
    // order_key reads this id rather than order.order_id, along with order.client_id and
    // order.perm_id.
    std::int32_t order_id = 0;
    Contract contract;
    Order order;
    OrderState state;

    bool operator==(const OpenOrder&) const = default;
};

// OrderStatus (3).
struct OrderStatus {
    // order_key keys the status by this id only when it is positive and client_id equals the
    // caller's own client id; otherwise it keys by perm_id.
    std::int32_t order_id = 0;
    std::string status;
    double filled = 0;
    double remaining = 0;
    double avg_fill_price = 0;
    std::int64_t perm_id = 0;
    std::int32_t parent_id = 0;
    double last_fill_price = 0;
    std::int32_t client_id = 0;
    std::string why_held;
    double mkt_cap_price = 0;

    bool operator==(const OrderStatus&) const = default;
};

// ExecutionData (11).
struct Execution {
    // Defaults to -1, unlike the other records' request ids, which default to 0.
    std::int32_t req_id = -1;
    std::int32_t order_id = 0;
    Contract contract;
    std::string exec_id;
    std::string time;
    std::string account;
    std::string exchange;
    std::string side;
    double shares = 0;
    double price = 0;
    std::int64_t perm_id = 0;
    std::int32_t client_id = 0;
    double cum_qty = 0;
    double avg_price = 0;
    std::string order_ref;

    bool operator==(const Execution&) const = default;
};

// CommissionReport (59).
struct CommissionReport {
    std::string exec_id;
    double commission = 0;
    std::string currency;
    std::optional<double> realized_pnl;

    bool operator==(const CommissionReport&) const = default;
};

// ErrMsg (4): an error or a notice. id is -1, a request id or an order id.
struct ErrorNotice {
    std::int32_t id = -1;
    std::int32_t code = 0;
    std::string message;
    std::string advanced_order_reject_json;

    bool operator==(const ErrorNotice&) const = default;
};

// Position (61).
struct Position {
    std::string account;
    Contract contract;
    double position = 0;
    double avg_cost = 0;

    bool operator==(const Position&) const = default;
};

// AccountSummary (63).
struct AccountSummaryRow {
    std::int32_t req_id = 0;
    std::string account;
    std::string tag;
    std::string value;
    std::string currency;

    bool operator==(const AccountSummaryRow&) const = default;
};

// PnL (94). Values TWS does not have arrive unset.
struct PnL {
    std::int32_t req_id = 0;
    std::optional<double> daily_pnl;
    std::optional<double> unrealized_pnl;
    std::optional<double> realized_pnl;

    bool operator==(const PnL&) const = default;
};

// One entry of SymbolSamples (79).
struct ContractDescription {
    Contract contract;
    std::vector<std::string> derivative_sec_types;

    bool operator==(const ContractDescription&) const = default;
};

// ContractData (10).
struct ContractDetails {
    Contract contract;
    std::string market_name;
    double min_tick = 0;
    std::string order_types;
    std::string valid_exchanges;
    std::int32_t price_magnifier = 0;
    std::int32_t under_con_id = 0;
    std::string long_name;
    std::string contract_month;
    std::string industry;
    std::string category;
    std::string subcategory;
    std::string time_zone_id;
    // The day ranges of the trading-hours text, split at ';'.
    std::vector<std::string> trading_hours;
    std::vector<std::string> liquid_hours;
    std::vector<std::pair<std::string, std::string>> sec_id_list;
    std::string market_rule_ids;
    std::string stock_type;
    std::optional<double> min_size;
    std::optional<double> size_increment;
    std::optional<double> suggested_size_increment;

    bool operator==(const ContractDetails&) const = default;
};

}  // namespace tws
