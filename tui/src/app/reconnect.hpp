#pragma once

#include <chrono>
#include <optional>

#include "tui/src/app/reconnect_backoff.hpp"

namespace pelbrook::tui {

using LinkClock = std::chrono::steady_clock;

// The terminal working to get a lost connection back by itself.
struct Reconnect {
    ReconnectBackoff backoff;
    // When the next attempt starts; empty while one runs.
    std::optional<LinkClock::time_point> next_try;
};

}  // namespace pelbrook::tui
