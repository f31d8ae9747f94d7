#include "tui/src/session/order_range.hpp"

#include <chrono>
#include <exception>

#include <date/tz.h>

namespace pelbrook::tui {

namespace {

constexpr std::int64_t skipped_midnight_lookback_ms = 64'800'000;  // 18 hours

}  // namespace

std::int64_t now_epoch_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

MillisRange local_day_range_ms(const date::time_zone& zone, std::int64_t now_ms) {
    using namespace std::chrono;
    const date::sys_time<milliseconds> now{milliseconds{now_ms}};
    const auto local_now = zone.to_local(now);
    const date::local_seconds midnight{date::floor<date::days>(local_now)};
    const auto info = zone.get_info(midnight);
    if (info.result == date::local_info::nonexistent) return {now_ms - skipped_midnight_lookback_ms, now_ms};
    // For a repeated midnight the first offset gives the earlier of the two instants.
    const auto start = midnight - info.first.offset;
    return {duration_cast<milliseconds>(start.time_since_epoch()).count(), now_ms};
}

MillisRange today_order_range_ms(std::int64_t now_ms) {
    const date::time_zone* new_york = nullptr;
    try {
        new_york = date::locate_zone("America/New_York");
    } catch (const std::exception&) {
        // Without the zone database the day boundary is unknown; look back as for a skipped midnight.
        return {now_ms - skipped_midnight_lookback_ms, now_ms};
    }
    return local_day_range_ms(*new_york, now_ms);
}

MillisRange today_order_range_ms() { return today_order_range_ms(now_epoch_ms()); }

}  // namespace pelbrook::tui
