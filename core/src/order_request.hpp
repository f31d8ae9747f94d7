#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/src/decimal.hpp"

namespace pelbrook {

enum class Side { Buy, Sell };
enum class OrderKind { Limit, Market };
enum class TimeInForce { Day, Gtc };

// The words the front end shows: "BUY"/"SELL", "LMT"/"MKT", "DAY"/"GTC".
std::string_view side_word(Side side);
std::string_view kind_word(OrderKind kind);
std::string_view tif_word(TimeInForce tif);

Side opposite(Side side);

// One order as the trader asked for it, already on the instrument's grid. Connectors map it to
// their wire form in one place each.
struct OrderRequest {
    std::string symbol;
    Side side = Side::Buy;
    OrderKind kind = OrderKind::Limit;
    // Positive.
    Decimal quantity;
    // Present exactly for limit orders.
    std::optional<Decimal> limit_price;
    TimeInForce tif = TimeInForce::Day;
    // The account it is for; absent means the connection's current account.
    std::optional<std::string> account;
    // DXtrade only: "OPENING" (the default) or "CLOSING", and the instrument's id when known.
    std::optional<std::string> position_effect;
    std::optional<std::string> instrument_id;

    bool operator==(const OrderRequest&) const = default;
};

// "BUY 1 AAPL LMT 189.60" / "SELL 10 MSFT MKT", the price with at least `price_decimals`.
std::string describe(const OrderRequest& request, int price_decimals = 0);

// What a broker said when it took an order.
struct OrderAck {
    // The broker's id for the order, when its answer named one.
    std::optional<std::string> order_id;
    // The order's status in the answer, in the broker-neutral words of the orders table
    // ("FILLED", "REJECTED", ...), when the answer gave one.
    std::optional<std::string> status;
    // Why the broker refused it, when it did.
    std::optional<std::string> reason;

    bool operator==(const OrderAck&) const = default;
};

// The answer in words: "Rejected: Insufficient funds …", "Order 1005 filled", "Order 1005 sent".
std::string ack_words(const OrderAck& ack);

}  // namespace pelbrook
