/*
 * Merges the state's orders into `session_orders` by key; a repeated key overwrites the older
 * copy.
 */
#include "tui/src/app/app.hpp"

namespace pelbrook::tui {

void App::sync_session_orders() {
    for (const auto& order : state.orders) {
        auto key = order_key(order);
        // Orders with no key or an empty key are skipped.
        if (!key || key->empty()) continue;
        session_orders.insert_or_assign(std::move(*key), order);
    }
}

}  // namespace pelbrook::tui
