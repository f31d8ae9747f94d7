#pragma once

#include <chrono>
#include <optional>

namespace pelbrook::tui {

// When broker news is drawn: at once when no frame went out within the last refresh interval,
// otherwise at the end of that interval, so a burst of events draws at most one frame per
// interval and the first event of a quiet spell shows without delay.
//
// One exception: news that follows such a first frame within a few milliseconds is the rest of
// the same burst from the server (a quote, then the position and figures it moved), and is drawn
// at once too. Held back a whole interval it would show the quote beside stale figures, and its
// frame would hold back the next quote in turn. A burst so draws at most one frame more.
class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    // How long after a quiet spell's first frame news still counts as the rest of its burst.
    static constexpr std::chrono::milliseconds settle{5};

    explicit FramePacer(std::chrono::milliseconds interval) : interval_(interval) {}

    // Something arrived at `now` that the screen should show.
    void news(Clock::time_point now) {
        if (!pending_) first_news_ = now;
        pending_ = true;
    }
    // A frame was drawn at `now`, showing everything that had arrived. Only one that `changed`
    // the screen holds back the next: a wake-up that found nothing to write (a quote's age not
    // yet shown) must not delay the news that follows it.
    void drawn(Clock::time_point now, bool changed) {
        if (changed) {
            after_quiet_ = pending_ && first_news_ >= last_frame_ + interval_;
            last_frame_ = now;
        }
        pending_ = false;
    }
    // True while news waits for its frame: the loop need not hear of more until then.
    bool pending() const { return pending_; }
    // When the waiting news is to be drawn; nothing when none waits.
    std::optional<Clock::time_point> due() const;

private:
    std::chrono::milliseconds interval_;
    // The far past until the first frame, so that the first news is due at once.
    Clock::time_point last_frame_ = Clock::time_point::min();
    // The last frame showed news that nothing held back: it came a whole interval or more after
    // the frame before.
    bool after_quiet_ = false;
    Clock::time_point first_news_;
    bool pending_ = false;
};

}  // namespace pelbrook::tui
