#pragma once

#include <string>

#include "core/src/order_request.hpp"

namespace pelbrook::tui {

using OrderSide = Side;

// The order entry dialog's state; a default-constructed value is the dialog after a reset.
struct OrderEntry {
    // Values of `focus`.
    static constexpr int symbol_field = 0;
    static constexpr int quantity_field = 1;
    static constexpr int price_field = 2;
    static constexpr int side_field = 3;
    static constexpr int order_type_field = 4;
    static constexpr int tif_field = 5;

    std::string symbol;
    std::string quantity;
    std::string price;
    std::string message;
    OrderSide side = OrderSide::Buy;
    OrderKind order_type = OrderKind::Limit;
    TimeInForce tif = TimeInForce::Day;
    int focus = symbol_field;
    // The trader changed the price: it no longer follows the quote (an emptied price stays empty).
    bool price_edited = false;
    // An order from the dialog waits for its answer: Enter does nothing until it comes.
    bool sending = false;

    bool operator==(const OrderEntry&) const = default;
};

}  // namespace pelbrook::tui
