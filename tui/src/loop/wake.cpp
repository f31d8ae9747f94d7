#include "tui/src/loop/wake.hpp"

#include "tui/src/loop/status_message.hpp"
#include "tui/src/session/link.hpp"

#include <algorithm>
#include <climits>

namespace pelbrook::tui {

void listen(App& app, const std::shared_ptr<Wakeup>& wakeup) {
    if (app.connect_rx) app.connect_rx->set_wakeup(wakeup);
    if (app.event_rx) app.event_rx->set_wakeup(wakeup);
}

std::optional<LoopClock::time_point> next_deadline(const App& app) {
    // An unanswered request's check gives up at its deadline, and says so.
    std::optional<LoopClock::time_point> earliest;
    const auto consider = [&](LoopClock::time_point at) {
        if (!earliest || at < *earliest) earliest = at;
    };
    for (const auto& check : app.checks.pending) consider(check.deadline);
    if (app.reconnect && app.reconnect->next_try) {
        // The header counts down to the next attempt, which starts when it is due.
        consider(std::min(*app.reconnect->next_try, LoopClock::now() + std::chrono::seconds(1)));
    }
    // A quote's age is shown once it is a few seconds old, and counts up once a second.
    if (app.active_symbol && app.quote_seen.contains(*app.active_symbol)) {
        consider(LoopClock::now() + std::chrono::seconds(1));
    }
    // A status message goes by itself after a while.
    if (const auto expiry = status_expiry(app)) consider(*expiry);
    return earliest;
}

int timeout_ms(std::optional<LoopClock::time_point> a, std::optional<LoopClock::time_point> b,
               LoopClock::time_point now) {
    if (!a && !b) return -1;
    const LoopClock::time_point until = a && b ? std::min(*a, *b) : a ? *a : *b;
    if (until <= now) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
}

}  // namespace pelbrook::tui
