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
    pacer.news(t0);
    ASSERT_TRUE(pacer.due());
    EXPECT_LE(*pacer.due(), t0) << "no frame yet: at once";
    pacer.drawn(t0, true);
    EXPECT_FALSE(pacer.pending());
    EXPECT_EQ(pacer.due(), std::nullopt);

    // A burst after a frame waits for the end of the interval, however much comes.
    for (int i = 0; i < 1000; ++i) pacer.news(t0 + 20ms + i * 10us);
    EXPECT_TRUE(pacer.pending());
    EXPECT_EQ(pacer.due(), t0 + 100ms);
    pacer.drawn(t0 + 100ms, true);

    // Still in the burst: the next frame one interval later.
    pacer.news(t0 + 101ms);
    EXPECT_EQ(pacer.due(), t0 + 200ms) << "a paced frame opens no settling window";
    pacer.drawn(t0 + 200ms, true);

    // After a quiet spell longer than the interval, news is due in the past: drawn at once.
    pacer.news(t0 + 5s);
    EXPECT_EQ(pacer.due(), t0 + 300ms);
}

TEST(FramePacer, TheRestOfAQuietSpellsFirstBurstFollowsAtOnceOnce) {
    FramePacer pacer(100ms);
    pacer.news(t0);
    pacer.drawn(t0, true);
    // The position and figures the quote moved arrive just after its frame went out.
    pacer.news(t0 + 1ms);
    EXPECT_EQ(pacer.due(), t0 + 1ms) << "the rest of the burst is drawn at once";
    pacer.drawn(t0 + 1ms, true);
    // What comes after that is paced from the second frame, so the next quote at 150 ms is not held.
    pacer.news(t0 + 3ms);
    EXPECT_EQ(pacer.due(), t0 + 101ms) << "one extra frame per burst at most";
    pacer.drawn(t0 + 101ms, true);
    pacer.news(t0 + 150ms);
    EXPECT_EQ(pacer.due(), t0 + 201ms) << "the paced frame opened no window";

    // News later than the settling time after a quiet spell's frame waits for the interval.
    FramePacer late(100ms);
    late.news(t0);
    late.drawn(t0, true);
    late.news(t0 + FramePacer::settle + 1ms);
    EXPECT_EQ(late.due(), t0 + 100ms);
}

TEST(FramePacer, AFrameThatChangedNothingDoesNotHoldBackTheNews) {
    FramePacer pacer(100ms);
    pacer.news(t0);
    pacer.drawn(t0, true);
    // A timer's wake-up at t0 + 150ms finds nothing to write.
    pacer.drawn(t0 + 150ms, false);
    EXPECT_FALSE(pacer.pending());
    // News just after it is due by the last frame that changed the screen: at once.
    pacer.news(t0 + 160ms);
    ASSERT_TRUE(pacer.due());
    EXPECT_EQ(*pacer.due(), t0 + 100ms);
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
