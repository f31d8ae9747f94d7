/*
 * Builds each step of an order's life as one string of encoded messages. Each step sets the status
 * text on both the OpenOrder and the OrderStatus half of an OrderPicture before encoding.
 * Functions that change the picture take it by value, so the caller's picture keeps its own
 * status.
 */
#include "sim/tws/order_lifecycle.hpp"

#include "sim/tws/server_messages.hpp"

namespace pelbrook::sim {

std::string order_report(OrderPicture order, const std::string& status) {
    order.open.state.status = status;
    order.status.status = status;
    return encode_open_order(order.open) + encode_order_status(order.status);
}

std::string order_accepted(const OrderPicture& order) {
    return order_report(order, "PreSubmitted") + order_report(order, "Submitted");
}

std::string order_filled(const OrderPicture& after, const tws::Execution& execution,
                         const tws::CommissionReport& commission) {
    // Any quantity still remaining keeps the order at Submitted; only zero remaining reports
    // Filled.
    auto status = after.status.remaining > 0 ? "Submitted" : "Filled";
    return encode_execution(execution) + order_report(after, status) + encode_commission_report(commission);
}

std::string order_cancelled(OrderPicture order) {
    // The PendingCancel step sends an OrderStatus alone, without an OpenOrder, before the full
    // Cancelled report.
    order.status.status = "PendingCancel";
    return encode_order_status(order.status) + order_report(order, "Cancelled") +
           encode_error(order.open.order_id, 202, "Order Canceled - reason:");
}

std::string order_rejected(const OrderPicture& order, const std::string& reason) {
    return order_report(order, "Inactive") +
           encode_error(order.open.order_id, 201, "Order rejected - reason:" + reason);
}

tws::Execution execution_of(const OrderPicture& after, double shares, double price) {
    const auto& o = after.open.order;
    tws::Execution e;
    e.order_id = after.open.order_id;
    e.contract = after.open.contract;
    e.contract.description.clear();
    e.account = o.account;
    // CASH contracts execute on IDEALPRO and all others on ISLAND. BUY becomes BOT, and any other
    // action becomes SLD.
    e.exchange = e.contract.sec_type == "CASH" ? "IDEALPRO" : "ISLAND";
    e.side = o.action == "BUY" ? "BOT" : "SLD";
    e.shares = shares;
    e.price = price;
    e.perm_id = o.perm_id;
    e.client_id = o.client_id;
    e.cum_qty = after.status.filled;
    e.avg_price = after.status.avg_fill_price;
    return e;
}

}  // namespace pelbrook::sim
