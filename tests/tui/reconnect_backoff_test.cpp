/*
 * Tests ReconnectBackoff: each next() returns a wait that starts at one second, doubles up to the
 * ceiling, and is reduced by at most a fifth of that base by a seeded jitter, while attempts()
 * counts the calls made so far. The same seed gives the same sequence of waits.
 */
#include <chrono>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tui/src/app/reconnect_backoff.hpp"

namespace pelbrook::tui {
namespace {

using namespace std::chrono_literals;

TEST(ReconnectBackoff, DoublesFromOneSecondToTheCeilingLessAFifthAtMost) {
    struct Case {
        std::chrono::seconds ceiling;
        std::vector<std::chrono::milliseconds> bases;
    };
    // After 16 s the next doubling is 32 s, which is held at the 30 s ceiling.
    const std::vector<Case> cases = {
        {30s, {1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s}},
        {5s, {1s, 2s, 4s, 5s, 5s}},
        // A ceiling below a second still waits a second: no reconnect storm.
        {0s, {1s, 1s, 1s}},
    };
    for (const auto& c : cases) {
        for (const std::uint64_t seed : {1ULL, 42ULL, 0xdeadbeefULL}) {
            ReconnectBackoff backoff(c.ceiling, seed);
            for (std::size_t i = 0; i < c.bases.size(); ++i) {
                const auto wait = backoff.next();
                EXPECT_LE(wait, c.bases[i]) << "ceiling " << c.ceiling.count() << " attempt " << i;
                // Jitter only shortens a wait: each wait falls within [base − base/5, base],
                // checked under three seeds.
                EXPECT_GE(wait, c.bases[i] - c.bases[i] / 5)
                    << "ceiling " << c.ceiling.count() << " attempt " << i;
                EXPECT_EQ(backoff.attempts(), static_cast<int>(i + 1));
            }
        }
    }
}

// Seeds 7 and 8 must differ somewhere within eight waits.
TEST(ReconnectBackoff, SameSeedSameWaitsOtherSeedsSpreadThem) {
    ReconnectBackoff a(30s, 7), b(30s, 7), c(30s, 8);
    std::vector<std::chrono::milliseconds> first, second, third;
    for (int i = 0; i < 8; ++i) {
        first.push_back(a.next());
        second.push_back(b.next());
        third.push_back(c.next());
    }
    EXPECT_EQ(first, second);
    EXPECT_NE(first, third);
}

}  // namespace
}  // namespace pelbrook::tui
