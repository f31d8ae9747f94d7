/*
 * Waiting news is due at its own arrival when it falls within settle of a frame that followed a
 * quiet spell, and one interval after the last frame otherwise.
 */
#include "tui/src/loop/frame_pacer.hpp"

namespace pelbrook::tui {

std::optional<FramePacer::Clock::time_point> FramePacer::due() const {
    if (!pending_) return std::nullopt;
    if (after_quiet_ && first_news_ <= last_frame_ + settle) return first_news_;
    return last_frame_ + interval_;
}

}  // namespace pelbrook::tui
