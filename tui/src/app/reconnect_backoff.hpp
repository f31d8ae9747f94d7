#pragma once

#include <chrono>
#include <cstdint>

namespace pelbrook::tui {

// The waits between reconnect attempts: 1 s, doubling up to a ceiling, each shortened by up to a
// fifth at random so that many terminals cut off together do not come back in step.
class ReconnectBackoff {
public:
    ReconnectBackoff(std::chrono::seconds ceiling, std::uint64_t seed);

    // The wait before the next attempt; counts the attempt.
    std::chrono::milliseconds next();
    // Attempts handed out so far.
    int attempts() const { return attempts_; }

private:
    std::chrono::milliseconds ceiling_;
    std::chrono::milliseconds base_{1000};
    std::uint64_t random_;
    int attempts_ = 0;
};

}  // namespace pelbrook::tui
