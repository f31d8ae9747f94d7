/*
 * Routes each decoded message from TWS to the stream cores that wait for it, with all routing
 * state guarded by routes_mutex_. Messages with a request id go through requests_, and the route's
 * kind decides how each one is pushed and whether it ends the route. Open-orders and positions
 * requests carry no id, so each gets a ticket in request order and the count of end markers seen
 * says which ticket an answer belongs to. owed_ queues those requests until their end arrives, so
 * that an id-less error can fail the oldest one. Order updates go to every order subscriber, to
 * the current open-orders stream and to cancel waiters keyed by order id.
 */
#include <algorithm>
#include <type_traits>

#include "tws/src/connection.hpp"

// Where each incoming message goes. Runs on the reader thread under the routing lock.

namespace tws::detail {

namespace {

// Either status ends a cancel waiter as Completed in route_order_message.
bool cancelled_status(const std::string& status) { return status == "Cancelled" || status == "ApiCancelled"; }

// The order ended otherwise than by the cancel: it filled, or TWS gave up on it.
bool ended_before_cancel(const std::string& status) { return status == "Filled" || status == "Inactive"; }

// An id-less error that answers a request rather than reporting state: TWS's request and
// order errors sit below 1000, connectivity and warnings above.
bool answers_a_request(const ErrorNotice& n) {
    // Used by route_error to decide whether an id-less error fails the oldest owed open-orders or
    // positions request instead of only being logged; code 326 and informational codes never do.
    return n.code < 1000 && n.code != 326 && !is_informational(n.code);
}

// One list serves both dispatch and route_market_data, so the types routed by ticker_id and the
// types pushed to a market-data core stay the same.
template <typename M>
constexpr bool is_market_data_message =
    std::is_same_v<M, TickPrice> || std::is_same_v<M, TickSize> || std::is_same_v<M, TickString> ||
    std::is_same_v<M, TickGeneric> || std::is_same_v<M, TickReqParams> || std::is_same_v<M, MarketDataType>;

// For example, code 42 with message "x" gives "TWS error 42: x".
std::string notice_text(const ErrorNotice& n) {
    return "TWS error " + std::to_string(n.code) + ": " + n.message;
}

// Unchecked downcast: the caller must know the core's item type from the route's kind or from the
// list it sits in.
template <typename T>
std::shared_ptr<StreamCore<T>> as(const std::shared_ptr<StreamCoreBase>& core) {
    return std::static_pointer_cast<StreamCore<T>>(core);
}

}  // namespace

// Each alternative is chosen at compile time; message types not named in any branch are dropped.
void Connection::dispatch(Incoming message) {
    std::visit(
        [&](auto&& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, NextValidId>) {
                // Only ever raises next_order_id: with current 10, a message of 7 changes nothing
                // and 15 sets 15. A failed compare_exchange reloads current and retries while the
                // message is still larger.
                int current = next_order_id.load();
                while (m.order_id > current && !next_order_id.compare_exchange_weak(current, m.order_id)) {
                }
            } else if constexpr (std::is_same_v<M, ErrorNotice>) {
                route_error(m);
            } else if constexpr (std::is_same_v<M, OpenOrder> || std::is_same_v<M, OrderStatus>) {
                // Open orders and statuses also feed open-orders streams, whereas executions and
                // commission reports below reach only subscribers and cancel waiters.
                route_order_message(m, OpenOrdersItem(m));
            } else if constexpr (std::is_same_v<M, Execution> || std::is_same_v<M, CommissionReport>) {
                route_order_message(m, std::nullopt);
            } else if constexpr (std::is_same_v<M, OpenOrderEnd>) {
                std::lock_guard lock(routes_mutex_);
                // An end beyond the number of requests is ignored. Otherwise the k-th end belongs
                // to ticket k; with two requested and none ended, this end closes ticket 0 and the
                // count becomes 1.
                if (open_orders_ends_ >= open_orders_requested_) return;
                auto ticket = open_orders_ends_++;
                // Drops the owed entry, so a later id-less error is not charged to a request that
                // was already answered.
                settle_owed(Wide::OpenOrders);
                for (auto& t : open_orders_) {
                    if (t.ticket == ticket) t.core->finish(StreamEnd::Completed);
                }
                std::erase_if(open_orders_, [&](const Ticketed& t) { return t.ticket == ticket; });
            } else if constexpr (std::is_same_v<M, Position>) {
                std::lock_guard lock(routes_mutex_);
                for (auto& t : positions_) {
                    // Positions go to every stream whose ticket is at most the end count: the
                    // stream awaiting its end and those already past it, which keep receiving
                    // updates. With tickets 0, 1 and 2 and one end seen, tickets 0 and 1 get it.
                    if (t.ticket <= positions_ends_) as<PositionsItem>(t.core)->push(m);
                }
            } else if constexpr (std::is_same_v<M, PositionEnd>) {
                std::lock_guard lock(routes_mutex_);
                if (positions_ends_ >= positions_requested_) return;
                auto ticket = positions_ends_++;
                settle_owed(Wide::Positions);
                for (auto& t : positions_) {
                    if (t.ticket != ticket) continue;
                    // Position streams stay registered after their end: the deadline is lifted and
                    // the end is delivered as an item, so later positions still arrive.
                    auto core = as<PositionsItem>(t.core);
                    core->clear_deadline();
                    core->push(m);
                }
            } else if constexpr (std::is_same_v<M, ManagedAccounts>) {
                std::lock_guard lock(routes_mutex_);
                // Every waiter gets the same reply; clearing the list makes a later request wait
                // for a fresh one.
                for (auto& core : managed_accounts_waiters_) core->push_and_finish(m, StreamEnd::Completed);
                managed_accounts_waiters_.clear();
            } else if constexpr (std::is_same_v<M, AccountSummaryRow> || std::is_same_v<M, PnL> ||
                                 std::is_same_v<M, SymbolSamples> || std::is_same_v<M, ContractData>) {
                // Rows and end markers go by request id; route_request decides by the route's kind
                // what each one does.
                route_request(m.req_id, m);
            } else if constexpr (std::is_same_v<M, AccountSummaryEnd> || std::is_same_v<M, ContractDataEnd>) {
                route_request(m.req_id, m);
            } else if constexpr (is_market_data_message<M>) {
                route_request(m.ticker_id, m);
            }
        },
        message);
}

void Connection::route_request(int req_id, const Incoming& message) {
    std::lock_guard lock(routes_mutex_);
    auto it = requests_.find(req_id);
    if (it == requests_.end()) return;  // cancelled meanwhile; late rows are normal
    auto& core = it->second.core;
    // Set for one-shot routes, which are erased once their answer is in.
    bool done = false;
    switch (it->second.kind) {
        case Kind::AccountSummary:
            if (auto* row = std::get_if<AccountSummaryRow>(&message)) {
                as<AccountSummaryItem>(core)->push(*row);
            } else if (auto* end = std::get_if<AccountSummaryEnd>(&message)) {
                // The summary end only lifts the deadline and is delivered as an item; the route
                // stays, so rows keep coming until the stream is cancelled.
                as<AccountSummaryItem>(core)->clear_deadline();
                as<AccountSummaryItem>(core)->push(*end);
            }
            break;
        case Kind::PnL:
            if (auto* pnl = std::get_if<PnL>(&message)) as<PnL>(core)->push(*pnl);
            break;
        case Kind::SymbolSamples:
            if (auto* samples = std::get_if<SymbolSamples>(&message)) {
                // A symbol search has one answer, so any message for it ends and removes the
                // route, failing it when the message is not SymbolSamples.
                as<SymbolSamples>(core)->push_and_finish(*samples, StreamEnd::Completed);
            } else {
                core->finish(StreamEnd::Failed, "unexpected answer to a symbol search");
            }
            done = true;
            break;
        case Kind::ContractDetails:
            if (auto* data = std::get_if<ContractData>(&message)) {
                as<ContractDetails>(core)->push(data->details);
            } else {
                // Anything other than ContractData here is the end marker, which completes and
                // removes the route.
                core->finish(StreamEnd::Completed);
                done = true;
            }
            break;
        case Kind::MarketData: route_market_data(*as<MarketDataItem>(core), message); break;
    }
    if (done) requests_.erase(it);
}

// The visit keeps only tick types, the ones a market-data core accepts; other alternatives compile
// to nothing.
void Connection::route_market_data(StreamCore<MarketDataItem>& core, const Incoming& message) {
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (is_market_data_message<M>) core.push(m);
        },
        message);
}

// Removes the first matching entry only, the oldest since owed_ is appended in request order; each
// end settles exactly one entry.
void Connection::settle_owed(Wide wide) {
    auto it = std::find_if(owed_.begin(), owed_.end(), [&](const Owed& o) { return o.wide == wide; });
    if (it != owed_.end()) owed_.erase(it);
}

// Runs under routes_mutex_ held by route_error. It returns false when nothing is owed, so the
// notice is logged instead.
bool Connection::fail_oldest_wide(const ErrorNotice& notice) {
    if (owed_.empty()) return false;
    auto owed = owed_.front();
    owed_.pop_front();
    bool positions = owed.wide == Wide::Positions;
    auto& list = positions ? positions_ : open_orders_;
    // This request's end marker will not come: the next end belongs to the next request.
    ++(positions ? positions_ends_ : open_orders_ends_);
    for (auto& t : list) {
        if (t.ticket == owed.ticket) t.core->finish(StreamEnd::Failed, notice_text(notice));
    }
    std::erase_if(list, [&](const Ticketed& t) { return t.ticket == owed.ticket; });
    return true;
}

// Collects the cores under the lock and finishes them after it is released. A request route is
// removed by id; otherwise, for order-related message ids, the id is taken as an order id and its
// cancel waiters fail.
void Connection::fail_route(int id, int msg_id, const std::string& why) {
    std::vector<std::shared_ptr<StreamCoreBase>> failed;
    {
        std::lock_guard lock(routes_mutex_);
        if (auto it = requests_.find(id); it != requests_.end()) {
            failed.push_back(it->second.core);
            requests_.erase(it);
        } else if (msg_id == incoming::order_status || msg_id == incoming::open_order ||
                   msg_id == incoming::err_msg) {
            auto [first, last] = cancel_waiters_.equal_range(id);
            for (auto w = first; w != last; ++w) failed.push_back(w->second);
            cancel_waiters_.erase(first, last);
        }
    }
    for (auto& core : failed) core->finish(StreamEnd::Failed, why);
}

void Connection::route_error(const ErrorNotice& notice) {
    // Id-less notices and informational codes report state rather than answer a live request.
    if (notice.id == -1 || is_informational(notice.code)) {
        {
            std::lock_guard lock(routes_mutex_);
            if (notice.code == 326 || notice.code == 1300) refusal_ = notice_text(notice);
            // An id-less error that answers a request fails the oldest owed request and is not
            // logged; any other one goes to diagnostics.
            if (notice.id == -1 && answers_a_request(notice) && fail_oldest_wide(notice)) return;
        }
        diagnostic("notice " + std::to_string(notice.code) + ": " + notice.message);
        // Connectivity changes pause or resume trading: the order subscribers hear of them.
        if (is_connectivity(notice.code)) {
            std::lock_guard lock(routes_mutex_);
            for (auto& core : order_subscribers_) core->push(notice);
        }
        return;
    }
    // "No such ticker": the answer to cancelling a line TWS had ended already.
    if (notice.code == 300) {
        diagnostic("notice 300 on " + std::to_string(notice.id) + ": " + notice.message);
        return;
    }
    {
        std::unique_lock lock(routes_mutex_);
        auto it = requests_.find(notice.id);
        if (it != requests_.end()) {
            if (it->second.kind == Kind::MarketData) {
                auto core = as<MarketDataItem>(it->second.core);
                // Warnings and code 399 leave the market-data line running and are delivered as
                // items; any other error removes the route and fails it, with the notice as its
                // last item.
                if (is_market_data_warning(notice.code) || notice.code == 399) {
                    core->push(notice);
                } else {
                    requests_.erase(it);
                    core->push_and_finish(notice, StreamEnd::Failed, "no market data: " + notice.message);
                }
                return;
            }
            // Code 399 does not end other kinds of request; the route stays.
            if (notice.code == 399) return;
            auto core = it->second.core;
            requests_.erase(it);
            lock.unlock();
            core->finish(StreamEnd::Failed, notice_text(notice));
            return;
        }
    }
    // An id with no request route is taken as an order id.
    route_order_message(notice, OpenOrdersItem(notice));
}

void Connection::route_order_message(const OrderUpdate& update,
                                     std::optional<OpenOrdersItem> for_open_orders) {
    std::lock_guard lock(routes_mutex_);
    // Every update reaches all order subscribers before any cancel handling.
    for (auto& core : order_subscribers_) core->push(update);
    if (for_open_orders) {
        for (auto& t : open_orders_) {
            // Only the open-orders request whose end comes next gets items; older ones are
            // finished and newer ones wait their turn.
            if (t.ticket == open_orders_ends_) as<OpenOrdersItem>(t.core)->push(*for_open_orders);
        }
    }
    std::optional<CancelReply> reply;
    int order_id = 0;
    if (auto* status = std::get_if<OrderStatus>(&update)) {
        reply = *status;
        order_id = status->order_id;
    } else if (auto* notice = std::get_if<ErrorNotice>(&update)) {
        reply = *notice;
        order_id = notice->id;
    }
    // Only statuses and error notices answer a cancel; executions and commission reports stop
    // here.
    if (!reply) return;
    // Several cancel waiters may share one order id, and each is handled.
    auto [first, last] = cancel_waiters_.equal_range(order_id);
    for (auto it = first; it != last;) {
        auto& core = *it->second;
        bool ends = false;
        if (auto* status = std::get_if<OrderStatus>(&*reply)) {
            ends = cancelled_status(status->status);
            if (ends) core.push_and_finish(*reply, StreamEnd::Completed);
            // TWS may still refuse the cancel after reporting the fill; that notice must reach
            // the caller, so the stream stays open a little longer.
            if (ended_before_cancel(status->status)) {
                core.push(*reply);
                core.end_at(std::chrono::steady_clock::now() + options_.cancel_notice_grace);
                it = std::next(it);
                continue;
            }
        } else {
            auto& notice = std::get<ErrorNotice>(*reply);
            // Notices that do not report an order failure are delivered and leave the waiter open.
            ends = reports_order_failure(notice.code);
            if (ends) {
                core.push_and_finish(*reply, StreamEnd::Failed, notice_text(notice));
            }
        }
        if (!ends) core.push(*reply);
        // erase returns the following element, so the loop continues without an invalid iterator.
        it = ends ? cancel_waiters_.erase(it) : std::next(it);
    }
}

}  // namespace tws::detail
