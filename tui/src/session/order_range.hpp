#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

namespace date {
class time_zone;
}

namespace pelbrook::tui {

// (start, end) in milliseconds since the Unix epoch.
using MillisRange = std::pair<std::int64_t, std::int64_t>;

// Today's order-history window: New York midnight of the current New York day until now.
MillisRange today_order_range_ms();

// The same window for a given instant, so that the day boundary can be tested at any time.
MillisRange today_order_range_ms(std::int64_t now_ms);

// The window in any zone: from local midnight of `now_ms`'s local day (the earlier instant when
// midnight happens twice; now minus 18 hours when a clock change skips midnight) until now.
MillisRange local_day_range_ms(const date::time_zone& zone, std::int64_t now_ms);

// Milliseconds since the epoch of the system clock, truncated.
std::int64_t now_epoch_ms();

}  // namespace pelbrook::tui
