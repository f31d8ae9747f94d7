#pragma once

#include <chrono>

#include "core/src/broker.hpp"
#include "core/src/ibkr/handle.hpp"

namespace pelbrook::ibkr {

// How the connector tells a working TWS from a stopped one whose socket stays open. TWS sends
// nothing unasked and has no heartbeat, so it is asked for its clock every `probe_interval`; a
// server that has sent nothing at all for `silence_limit` counts as not answering.
struct LivenessLimits {
    std::chrono::milliseconds probe_interval{5000};
    std::chrono::milliseconds silence_limit{15000};
};
inline constexpr LivenessLimits DEFAULT_LIVENESS{};

// The liveness thread's body: probes while the session lasts, sends the link Stale ("TWS not
// answering") when the server falls silent and Up again when it speaks. Returns on the shutdown
// flag, a closed session (the order stream reports that one) or a failed send.
void watch_liveness(const IbkrHandle& handle, const EventSender& sender, LivenessLimits limits);

}  // namespace pelbrook::ibkr
