#pragma once

#include <chrono>
#include <optional>

namespace pelbrook::tui {

// When broker news is drawn: at once when no frame went out within the last refresh interval,
// otherwise at the end of that interval, so a burst of events draws at most one frame per
// interval and the first event of a quiet spell shows without delay.
class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit FramePacer(std::chrono::milliseconds interval) : interval_(interval) {}

    // Something arrived that the screen should show.
    void news() { pending_ = true; }
    // A frame went out at `now`, showing everything that had arrived.
    void drawn(Clock::time_point now) {
        last_frame_ = now;
        pending_ = false;
    }
    // True while news waits for its frame: the loop need not hear of more until then.
    bool pending() const { return pending_; }
    // When the waiting news is to be drawn; nothing when none waits.
    std::optional<Clock::time_point> due() const;

private:
    std::chrono::milliseconds interval_;
    std::optional<Clock::time_point> last_frame_;
    bool pending_ = false;
};

}  // namespace pelbrook::tui
