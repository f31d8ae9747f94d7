/*
 * Turns the order enums into the words the front end shows, and builds short readable lines for an
 * order request and for a broker's acknowledgement.
 */
#include "core/src/order_request.hpp"

#include <fmt/format.h>

namespace pelbrook {

std::string_view side_word(Side side) { return side == Side::Buy ? "BUY" : "SELL"; }
// Any kind other than Limit gives "MKT", and any time in force other than Day gives "GTC".
std::string_view kind_word(OrderKind kind) { return kind == OrderKind::Limit ? "LMT" : "MKT"; }
std::string_view tif_word(TimeInForce tif) { return tif == TimeInForce::Day ? "DAY" : "GTC"; }

Side opposite(Side side) { return side == Side::Buy ? Side::Sell : Side::Buy; }

std::string describe(const OrderRequest& request, int price_decimals) {
    std::string text =
        fmt::format("{} {} {} {}", side_word(request.side), request.quantity.text(), request.symbol, kind_word(request.kind));
    if (request.limit_price) text += " " + request.limit_price->text(price_decimals);
    return text;
}

std::string ack_words(const OrderAck& ack) {
    // A reason wins even over another status; a "REJECTED" status without one gives "Rejected: no
    // reason given".
    if (ack.reason || ack.status == "REJECTED") return fmt::format("Rejected: {}", ack.reason.value_or("no reason given"));
    std::string status = ack.status.value_or("sent");
    // ASCII letters only, so "FILLED" becomes "filled"; without an order id the result is "Order
    // filled".
    for (char& c : status) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (ack.order_id) return fmt::format("Order {} {}", *ack.order_id, status);
    return fmt::format("Order {}", status);
}

}  // namespace pelbrook
