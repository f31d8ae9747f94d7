#include "tui/src/loop/frame_pacer.hpp"

namespace pelbrook::tui {

std::optional<FramePacer::Clock::time_point> FramePacer::due() const {
    if (!pending_) return std::nullopt;
    if (!last_frame_) return Clock::time_point::min();
    return *last_frame_ + interval_;
}

}  // namespace pelbrook::tui
