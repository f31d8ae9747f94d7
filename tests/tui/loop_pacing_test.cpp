#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <optional>

#include "tui/src/loop/frame_pacer.hpp"
#include "tui/src/loop/wake.hpp"

namespace pelbrook::tui {
namespace {

using namespace std::chrono_literals;

const LoopClock::time_point t0 = LoopClock::time_point() + 1h;

TEST(FramePacer, FirstNewsAfterAQuietSpellIsDueAtOnceABurstOncePerInterval) {
    FramePacer pacer(100ms);
    EXPECT_EQ(pacer.due(), std::nullopt) << "nothing to draw";
    pacer.news();
    ASSERT_TRUE(pacer.due());
    EXPECT_LE(*pacer.due(), t0) << "no frame yet: at once";
    pacer.drawn(t0);
    EXPECT_FALSE(pacer.pending());
    EXPECT_EQ(pacer.due(), std::nullopt);

    // A burst right after a frame waits for the end of the interval, however much comes.
    for (int i = 0; i < 1000; ++i) pacer.news();
    EXPECT_TRUE(pacer.pending());
    EXPECT_EQ(pacer.due(), t0 + 100ms);
    pacer.drawn(t0 + 100ms);

    // After a quiet spell longer than the interval, news is due in the past: drawn at once.
    pacer.news();
    EXPECT_EQ(pacer.due(), t0 + 200ms);
    EXPECT_LE(*pacer.due(), t0 + 5s);
}

TEST(LoopTimeout, EarlierOfTwoMomentsInWholeMillisecondsRoundedUp) {
    struct Case {
        const char* name;
        std::optional<LoopClock::time_point> a;
        std::optional<LoopClock::time_point> b;
        int expected;
    };
    const Case cases[] = {
        {"neither: no limit", std::nullopt, std::nullopt, -1},
        {"only a", t0 + 30ms, std::nullopt, 30},
        {"only b", std::nullopt, t0 + 7ms, 7},
        {"the earlier wins", t0 + 30ms, t0 + 7ms, 7},
        {"passed: at once", t0 - 5ms, t0 + 7ms, 0},
        {"now: at once", t0, std::nullopt, 0},
        {"part of a millisecond rounds up", t0 + 1500us, std::nullopt, 2},
        {"far away is capped", t0 + std::chrono::hours(24 * 365 * 100), std::nullopt, INT_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(timeout_ms(c.a, c.b, t0), c.expected) << c.name;
}

}  // namespace
}  // namespace pelbrook::tui
