#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "core/src/wakeup.hpp"
#include "tui/src/app/app.hpp"

namespace pelbrook::tui {

using LoopClock = std::chrono::steady_clock;

// Has the app's channels (the connect answer, the broker events) signal `wakeup` when something
// arrives, so that the loop sleeps until then. Cheap enough for every round: a channel that
// already signals it is left as it is.
void listen(App& app, const std::shared_ptr<Wakeup>& wakeup);

// The next moment the screen changes by time alone, so that the loop wakes to draw it: the end
// of the check of an unanswered request, the reconnect countdown and its attempt, a quote's age,
// the end of a status message.
std::optional<LoopClock::time_point> next_deadline(const App& app);

// The poll() timeout that ends at the earlier of `a` and `b`: -1 when neither is set, 0 when
// it has passed, otherwise whole milliseconds rounded up.
int timeout_ms(std::optional<LoopClock::time_point> a, std::optional<LoopClock::time_point> b,
               LoopClock::time_point now);

}  // namespace pelbrook::tui
