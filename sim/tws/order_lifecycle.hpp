#pragma once

#include <string>

#include "tws/src/records.hpp"

// The messages a gateway sends as an order moves, step by step. The scripted server and the
// demo market's front both tell an order's story through these, so tests and demo agree.
namespace pelbrook::sim {

// One order as OpenOrder and OrderStatus report it; each step sets the status text.
struct OrderPicture {
    tws::OpenOrder open;
    tws::OrderStatus status;
};

// OpenOrder then OrderStatus, both with the status text.
std::string order_report(OrderPicture order, const std::string& status);
// A new order: PreSubmitted, then Submitted.
std::string order_accepted(const OrderPicture& order);
// A fill: the execution, the order's report (Filled once nothing remains, Submitted before),
// then the commission.
std::string order_filled(const OrderPicture& after, const tws::Execution& execution,
                         const tws::CommissionReport& commission);
// A cancel: a PendingCancel status, the Cancelled report, then notice 202.
std::string order_cancelled(OrderPicture order);
// A rejection: the Inactive report, then notice 201 with the reason.
std::string order_rejected(const OrderPicture& order, const std::string& reason);

// The execution of `shares` at `price`, as the order stands after it; the caller names the
// execution id and time.
tws::Execution execution_of(const OrderPicture& after, double shares, double price);

}  // namespace pelbrook::sim
