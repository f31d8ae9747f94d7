/*
 * Decides which orders to write to the order journal. The last written copy of each order is kept
 * in app.journaled under its account and order key.
 */
#include "tui/src/session/journal.hpp"

#include "tui/src/app/app.hpp"

namespace pelbrook::tui {

void journal_orders(App& app, const std::string& account, const std::vector<Order>& orders) {
    // With no logger, nothing is written and nothing is remembered.
    if (!app.order_logger) return;
    std::vector<Order> changed;
    for (const auto& order : orders) {
        const auto key = order_key(order);
        if (!key) {
            // An order without a key cannot be compared, so it is written every time.
            changed.push_back(order);
            continue;
        }
        auto [entry, added] = app.journaled.try_emplace({account, *key}, order);
        if (added || entry->second != order) {
            entry->second = order;
            changed.push_back(order);
        }
    }
    app.order_logger->log_orders(account, changed);
}

void journal_first_sightings(App& app, const std::string& account, const std::vector<Order>& orders) {
    std::vector<Order> unseen;
    for (const auto& order : orders) {
        const auto key = order_key(order);
        if (!key || !app.journaled.contains({account, *key})) unseen.push_back(order);
    }
    journal_orders(app, account, unseen);
}

}  // namespace pelbrook::tui
