/*
 * Hands the app's receivers one shared wakeup and works out how long the loop may wait before a
 * pending check reaches its deadline.
 */
#include "tui/src/wake.hpp"

#include <algorithm>
#include <climits>

namespace pelbrook::tui {

void listen(App& app, const std::shared_ptr<Wakeup>& wakeup) {
    // Only receivers that currently exist get the wakeup.
    if (app.connect_rx) app.connect_rx->set_wakeup(wakeup);
    if (app.event_rx) app.event_rx->set_wakeup(wakeup);
}

std::optional<LoopClock::time_point> next_deadline(const App& app) {
    // An unanswered request's check gives up at its deadline, and says so.
    std::optional<LoopClock::time_point> earliest;
    // Takes the earliest deadline of all pending checks, or nullopt when none is pending.
    for (const auto& check : app.checks.pending) {
        if (!earliest || check.deadline < *earliest) earliest = check.deadline;
    }
    return earliest;
}

int timeout_ms(std::optional<LoopClock::time_point> a, std::optional<LoopClock::time_point> b,
               LoopClock::time_point now) {
    // -1 when neither deadline is set, and 0 when the earlier one has already passed.
    if (!a && !b) return -1;
    const LoopClock::time_point until = a && b ? std::min(*a, *b) : a ? *a : *b;
    if (until <= now) return 0;
    // Rounds up, so a 1.2 ms gap becomes 2 and the wait cannot end before the deadline. The result
    // is then capped at INT_MAX.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
}

}  // namespace pelbrook::tui
