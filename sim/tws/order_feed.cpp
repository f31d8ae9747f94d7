/*
 * Keeps the latest seen version of each market order, with its contract, owning client and last
 * fill price, and turns every newer version into gateway messages through the order_lifecycle
 * helpers. expect records which client is placing an id, and the first change for that id takes
 * that owner. remember seeds orders silently. A change whose version is not above the stored one
 * produces nothing, so redelivered or reordered changes are harmless.
 */
#include "sim/tws/order_feed.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "sim/tws/market_records.hpp"
#include "sim/tws/order_lifecycle.hpp"

namespace pelbrook::sim {

namespace {

// Execution times as a gateway writes them: "20250102 14:30:01 UTC".
std::string execution_time(std::int64_t epoch_ms) {
    // A timestamp that is zero or negative falls back to the current wall-clock time.
    if (epoch_ms <= 0) {
        epoch_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    }
    // Milliseconds are truncated to whole seconds; gmtime_r is the POSIX reentrant UTC conversion.
    std::time_t seconds = static_cast<std::time_t>(epoch_ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y%m%d %H:%M:%S UTC", &utc);
    return text;
}

}  // namespace

std::string gateway_status(market::OrderStatus status) {
    switch (status) {
        case market::OrderStatus::Working: return "Submitted";
        case market::OrderStatus::Filled: return "Filled";
        case market::OrderStatus::Cancelled: return "Cancelled";
        case market::OrderStatus::Rejected: return "Inactive";
    }
    // Reached only for a value outside the four enumerators.
    return "Submitted";
}

void OrderFeed::remember(const market::MarketOrder& order, const tws::Contract& contract) {
    auto& known = orders_[order.id];
    // An older version never overwrites a newer one, but an equal version does. The average fill
    // price stands in as the last fill price because single fills are not known here.
    if (known.order.version > order.version) return;
    known.order = order;
    known.contract = contract;
    known.last_fill_price = order.avg_fill_price;
}

void OrderFeed::expect(std::int64_t order_id, int client_id) { expected_owner_[order_id] = client_id; }

void OrderFeed::forget_expected(std::int64_t order_id) { expected_owner_.erase(order_id); }

std::string OrderFeed::on_change(const market::MarketOrder& order, const tws::Contract& contract) {
    std::string out;
    auto it = orders_.find(order.id);
    if (it != orders_.end() && order.version <= it->second.order.version) return out;
    if (it == orders_.end()) {
        Known fresh;
        fresh.contract = contract;
        if (auto owner = expected_owner_.find(order.id); owner != expected_owner_.end()) {
            fresh.client_id = owner->second;
            expected_owner_.erase(owner);
        }
        fresh.order = order;
        // The first sighting is stored as working and unfilled, so an order that arrives already
        // filled is told as accepted and then as a fill from zero. A new order that is already
        // Rejected skips the accepted messages and goes straight to finish, which sends Inactive
        // with notice 201.
        fresh.order.status = market::OrderStatus::Working;
        fresh.order.filled = 0;
        fresh.order.avg_fill_price = 0;
        it = orders_.emplace(order.id, fresh).first;
        if (order.status != market::OrderStatus::Rejected) out += order_accepted(picture(fresh));
    }
    auto& known = it->second;
    known.contract = contract;
    // A completed order does not come back to life; its later versions say nothing new.
    if (known.order.status != market::OrderStatus::Working) {
        known.order = order;
        return out;
    }
    bool filled_more = order.filled > known.order.filled;
    if (filled_more) out += fill(known, order);
    // When a fill arrives together with Filled status, the fill's own report already says Filled,
    // so finish is skipped to avoid a second report. A cancel that comes with a partial fill gets
    // both messages.
    if (order.status != market::OrderStatus::Working &&
        !(filled_more && order.status == market::OrderStatus::Filled)) {
        out += finish(known, order);
    }
    known.order = order;
    return out;
}

std::string OrderFeed::open_orders() const {
    std::string out;
    for (const auto& [id, known] : orders_) {
        if (known.order.status == market::OrderStatus::Working) out += order_report(picture(known), "Submitted");
    }
    return out;
}

OrderPicture OrderFeed::picture(const Known& known) const {
    auto status = gateway_status(known.order.status);
    return {open_order_of(known.order, known.contract, known.client_id, status),
            order_status_of(known.order, known.client_id, status, known.last_fill_price)};
}

std::string OrderFeed::fill(Known& known, const market::MarketOrder& now) {
    const auto before = known.order;
    double shares = now.filled - before.filled;
    // The fill price comes from the change in filled notional. For example, 100 filled at 10
    // moving to 150 filled at 10.4 gives (1560 − 1000) / 50 = 11.2. The caller only calls this
    // when shares is above zero.
    double price = (now.filled * now.avg_fill_price - before.filled * before.avg_fill_price) / shares;
    known.order = now;
    known.last_fill_price = price;

    auto after = picture(known);
    char exec_id[40];
    // Each fill puts the next counter value, in hex, into the id, so execution ids do not repeat
    // within one feed.
    std::snprintf(exec_id, sizeof exec_id, "0001f4e8.%08x.01.01", static_cast<unsigned>(next_exec_++));
    auto e = execution_of(after, shares, price);
    e.exec_id = exec_id;
    e.time = execution_time(now.modified_ms);
    // Commission is 0.005 per share with a minimum of 1: 100 shares give 1.0 (raised from 0.5),
    // and 1000 shares give 5.0.
    tws::CommissionReport commission{e.exec_id, std::max(1.0, 0.005 * shares), known.contract.currency,
                                     std::nullopt};
    return order_filled(after, e, commission);
}

std::string OrderFeed::finish(Known& known, const market::MarketOrder& now) {
    known.order = now;
    switch (now.status) {
        case market::OrderStatus::Cancelled: return order_cancelled(picture(known));
        case market::OrderStatus::Rejected: return order_rejected(picture(known), now.reject_reason);
        case market::OrderStatus::Filled:
        case market::OrderStatus::Working: return order_report(picture(known), gateway_status(now.status));
    }
    return {};
}

}  // namespace pelbrook::sim
