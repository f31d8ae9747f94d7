/*
 * Runs the liveness thread: it asks TWS for its clock every probe interval and compares the time
 * since anything was last heard with the silence limit, sending a link event only when that
 * verdict changes. The loop sleeps in slices of at most 200 ms and stops on shutdown, a gone
 * receiver or client, a closed connection, or a failed probe or send.
 */
#include "core/src/ibkr/liveness.hpp"

#include <algorithm>
#include <thread>

namespace pelbrook::ibkr {

namespace {

using Clock = std::chrono::steady_clock;

// How often the thread looks at the flag and the silence between probes.
constexpr std::chrono::milliseconds liveness_slice{200};

event::ConnectionState link_for(bool silent) {
    if (silent) return event::ConnectionState{event::Link::Stale, "TWS not answering", false};
    return event::ConnectionState{event::Link::Up, "TWS answering again", false};
}

}  // namespace

void watch_liveness(const IbkrHandle& handle, const EventSender& sender, LivenessLimits limits) {
    const auto& shutdown = *handle.shutdown_flag();
    // A probe interval under 200 ms shrinks the slice to it, so probes are not delayed.
    const auto slice = std::min(liveness_slice, limits.probe_interval);
    auto next_probe = Clock::now();
    bool silent = false;
    for (;;) {
        if (shutdown.load() || !sender.receiver_alive()) return;
        auto client = handle.client();
        if (!client || !(*client)->is_connected()) return;
        const auto now = Clock::now();
        if (now >= next_probe) {
            if (!(*client)->request_current_time()) return;
            next_probe = now + limits.probe_interval;
        }
        const bool quiet = now - (*client)->last_heard() >= limits.silence_limit;
        // Drops the reference before sleeping, so the thread holds the client only while using it.
        client->reset();
        if (quiet != silent) {
            silent = quiet;
            if (!sender.send(link_for(silent))) return;
        }
        std::this_thread::sleep_for(slice);
    }
}

}  // namespace pelbrook::ibkr
