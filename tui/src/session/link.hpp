#pragma once

#include <optional>
#include <string>

#include "core/src/broker_event.hpp"
#include "tui/src/app/reconnect.hpp"

namespace pelbrook::tui {

struct App;

// Takes in a connector's report on its link: Up clears a stale mark (and asks for quotes again
// when the broker dropped them), Stale marks the data, Down ends the connection and, when
// configured, schedules the first reconnect.
void on_link_state(App& app, const event::ConnectionState& state, LinkClock::time_point now);

// Starts the reconnect attempt that is due.
void drive_reconnect(App& app, LinkClock::time_point now);

// After a failed attempt: the next one, later.
void schedule_reconnect(App& app, LinkClock::time_point now);

// Why trading is refused now ("Not connected — reconnecting in 4 s"), or nothing when the link
// is up.
std::optional<std::string> trading_refusal(const App& app, LinkClock::time_point now);

// True while what the screen shows may no longer be current: stale link, or lost.
bool data_stale(const App& app);

// Whole seconds until the next reconnect attempt, rounded up.
std::optional<long> seconds_to_next_try(const App& app, LinkClock::time_point now);

}  // namespace pelbrook::tui
