#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/src/broker.hpp"
#include "core/src/config.hpp"
#include "core/src/error.hpp"
#include "core/src/ibkr/streamer.hpp"
#include "tws/src/client.hpp"

namespace pelbrook::ibkr {

// Added to the configured client id, one more for every connect of the process (also failed
// ones), so a new session never collides with one TWS still holds.
inline std::atomic<std::int32_t> CLIENT_ID_OFFSET{0};

inline constexpr std::string_view DEFAULT_GATEWAY_ADDRESS = "127.0.0.1:4002";
inline constexpr std::int32_t DEFAULT_CLIENT_ID = 2001;

// What a connect may be given besides the configuration. The defaults are the production values;
// tests shorten the time limits and the poll interval.
struct ConnectOptions {
    tws::ClientOptions client;
    std::chrono::milliseconds poll_interval = DEFAULT_POSITION_POLL_INTERVAL;
    LivenessLimits liveness = DEFAULT_LIVENESS;
};

// The text appended to a connect failure that tells the user what to check.
std::string connect_failure_hint(std::string_view error);

// Connects to TWS or IB Gateway, selects the account, guards against live accounts, reads the
// snapshot and opens the order and P&L subscriptions.
Result<BrokerSession> connect(const Config& config, const ConnectOptions& options = {});

}  // namespace pelbrook::ibkr
