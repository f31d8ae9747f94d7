#include "tui/src/session/order_range.hpp"

#include <chrono>
#include <cstdint>
#include <string>

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

namespace pelbrook::tui {
namespace {

using namespace std::chrono;
using namespace date::literals;

// Milliseconds since the epoch of a UTC date and time of day.
std::int64_t utc_ms(date::year_month_day day, hours h, minutes m = minutes{0}) {
    return duration_cast<milliseconds>((date::sys_days{day} + h + m).time_since_epoch()).count();
}

struct DayCase {
    std::string name;
    std::int64_t now_ms;
    std::int64_t expected_start_ms;
};

TEST(OrderRangeTest, StartsAtNewYorkMidnightOfTheNewYorkDay) {
    const DayCase cases[] = {
        // 23:30 EDT on 15 March is already 16 March in UTC; the window still starts on the 15th.
        {"late evening, summer time", utc_ms(2024_y / 3 / 16, hours{3}, minutes{30}),
         utc_ms(2024_y / 3 / 15, hours{4})},
        {"ten past midnight, summer time", utc_ms(2024_y / 3 / 16, hours{4}, minutes{10}),
         utc_ms(2024_y / 3 / 16, hours{4})},
        {"late evening, winter time", utc_ms(2024_y / 1 / 16, hours{4}, minutes{30}),
         utc_ms(2024_y / 1 / 15, hours{5})},
        {"ten past midnight, winter time", utc_ms(2024_y / 1 / 16, hours{5}, minutes{10}),
         utc_ms(2024_y / 1 / 16, hours{5})},
        // Clocks go forward at 02:00 on 10 March 2024: midnight was still winter time.
        {"noon on the spring-forward day", utc_ms(2024_y / 3 / 10, hours{16}),
         utc_ms(2024_y / 3 / 10, hours{5})},
        {"just after the spring change", utc_ms(2024_y / 3 / 10, hours{7}, minutes{1}),
         utc_ms(2024_y / 3 / 10, hours{5})},
        // Clocks go back at 02:00 on 3 November 2024: midnight was still summer time.
        {"noon on the fall-back day", utc_ms(2024_y / 11 / 3, hours{17}), utc_ms(2024_y / 11 / 3, hours{4})},
        {"inside the repeated hour", utc_ms(2024_y / 11 / 3, hours{6}, minutes{30}),
         utc_ms(2024_y / 11 / 3, hours{4})},
        // 20:00 on 31 December 1969 in New York, after the epoch in UTC; midnight is before it.
        {"day that starts before the epoch", utc_ms(1970_y / 1 / 1, hours{1}),
         utc_ms(1969_y / 12 / 31, hours{5})},
    };
    for (const auto& c : cases) {
        const auto [start, end] = today_order_range_ms(c.now_ms);
        EXPECT_EQ(start, c.expected_start_ms) << c.name;
        EXPECT_EQ(end, c.now_ms) << c.name;
    }
}

TEST(OrderRangeTest, RepeatedMidnightUsesTheEarlierInstant) {
    // Havana's clocks went back from 01:00 to 00:00 on 5 November 2023, so that midnight happened
    // twice: at 04:00 UTC (summer time) and at 05:00 UTC.
    const auto& havana = *date::locate_zone("America/Havana");
    const auto now = utc_ms(2023_y / 11 / 5, hours{17});
    EXPECT_EQ(local_day_range_ms(havana, now), (MillisRange{utc_ms(2023_y / 11 / 5, hours{4}), now}));
}

TEST(OrderRangeTest, SkippedMidnightLooksBackEighteenHours) {
    // São Paulo's clocks jumped from 00:00 to 01:00 on 4 November 2018: that midnight never was.
    const auto& sao_paulo = *date::locate_zone("America/Sao_Paulo");
    const auto now = utc_ms(2018_y / 11 / 4, hours{14});
    EXPECT_EQ(local_day_range_ms(sao_paulo, now), (MillisRange{now - 64'800'000, now}));
}

TEST(OrderRangeTest, WithoutAnInstantUsesTheSystemClock) {
    const auto before = now_epoch_ms();
    const auto [start, end] = today_order_range_ms();
    const auto after = now_epoch_ms();
    EXPECT_GE(end, before);
    EXPECT_LE(end, after);
    EXPECT_LE(start, end);
    EXPECT_EQ(today_order_range_ms(end).first, start);
}

}  // namespace
}  // namespace pelbrook::tui
