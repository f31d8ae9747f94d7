/*
 * Builds OrderRequest values for tests from short text arguments, with the account, position
 * effect and instrument left empty. limit is the base builder: limit_at and market both start from
 * a limit priced "0" and then overwrite the price or the kind, so a field set in limit reaches all
 * three.
 */
#pragma once

// Order requests written the way tests read best: limit("AAPL", Side::Buy, "10", "150.5").

#include <optional>
#include <string>
#include <string_view>

#include "core/src/order_request.hpp"

namespace pelbrook::testing {

// Text that parse_decimal rejects becomes a default Decimal instead of failing, so a mistyped
// quantity yields that default value rather than an error.
inline Decimal decimal(std::string_view text) { return parse_decimal(text).value_or(Decimal{}); }

inline OrderRequest limit(std::string symbol, Side side, std::string_view quantity, std::string_view price,
                          TimeInForce tif = TimeInForce::Day) {
    return OrderRequest{.symbol = std::move(symbol),
                        .side = side,
                        .kind = OrderKind::Limit,
                        .quantity = decimal(quantity),
                        .limit_price = decimal(price),
                        .tif = tif,
                        .account = std::nullopt,
                        .position_effect = std::nullopt,
                        .instrument_id = std::nullopt};
}

// A limit order at a price computed by the test, rounded to eight decimals.
inline OrderRequest limit_at(std::string symbol, Side side, std::string_view quantity, double price,
                             TimeInForce tif = TimeInForce::Day) {
    OrderRequest request = limit(std::move(symbol), side, quantity, "0", tif);
    request.limit_price = decimal_from_double(price, 8);
    return request;
}

inline OrderRequest market(std::string symbol, Side side, std::string_view quantity,
                           TimeInForce tif = TimeInForce::Day) {
    // The "0" price from limit would otherwise stay set on a market order, so the reset below is
    // needed.
    OrderRequest request = limit(std::move(symbol), side, quantity, "0", tif);
    request.kind = OrderKind::Market;
    request.limit_price.reset();
    return request;
}

}  // namespace pelbrook::testing
