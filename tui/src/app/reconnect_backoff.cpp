/*
 * Produces doubling reconnect waits with random jitter from a seeded xorshift generator, capped by
 * a ceiling of at least one second.
 */
#include "tui/src/app/reconnect_backoff.hpp"

#include <algorithm>

namespace pelbrook::tui {

// Setting the low bit keeps the state nonzero, since an xorshift state of zero stays zero.
ReconnectBackoff::ReconnectBackoff(std::chrono::seconds ceiling, std::uint64_t seed)
    : ceiling_(std::max<std::chrono::milliseconds>(ceiling, std::chrono::seconds(1))), random_(seed | 1) {}

std::chrono::milliseconds ReconnectBackoff::next() {
    // xorshift64: enough to spread the attempts, and repeatable for a given seed.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 7;
    random_ ^= random_ << 17;
    const auto base = std::min(base_, ceiling_);
    // With a 1000 ms base the cut is random % 201, so the wait falls between 800 and 1000 ms.
    const auto cut = static_cast<std::int64_t>(random_ % static_cast<std::uint64_t>(base.count() / 5 + 1));
    base_ = std::min(base_ * 2, ceiling_);
    ++attempts_;
    return base - std::chrono::milliseconds(cut);
}

}  // namespace pelbrook::tui
