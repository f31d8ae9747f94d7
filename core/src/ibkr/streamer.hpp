#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "core/src/broker.hpp"
#include "core/src/ibkr/handle.hpp"
#include "core/src/ibkr/liveness.hpp"
#include "core/src/ibkr/read_problems.hpp"
#include "tws/src/client.hpp"

namespace pelbrook::ibkr {

inline constexpr std::chrono::milliseconds DEFAULT_POSITION_POLL_INTERVAL = std::chrono::seconds(10);

// Live updates of one session: positions polled, order messages of the current account turned
// into single-order updates, the account thread (P&L, account switches, unreadable messages), the
// quote thread and the liveness thread. The threads are never joined; each ends on the shutdown
// flag, a failed `client()`, the end of its subscription or a failed send.
class IbkrStreamer : public BrokerStreamer {
public:
    IbkrStreamer(tws::Stream<tws::OrderUpdate> order_updates, tws::Stream<tws::PnL> pnl_updates,
                 std::shared_ptr<IbkrHandle> handle, std::shared_ptr<std::atomic<bool>> shutdown,
                 std::shared_ptr<ReadProblems> read_problems,
                 std::chrono::milliseconds poll_interval = DEFAULT_POSITION_POLL_INTERVAL,
                 LivenessLimits liveness = DEFAULT_LIVENESS);

    Result<EventReceiver> start() && override;

private:
    tws::Stream<tws::OrderUpdate> order_updates_;
    tws::Stream<tws::PnL> pnl_updates_;
    // The account the P&L subscription was opened for; a switch before the threads run is
    // still seen as one.
    std::string pnl_account_;
    std::shared_ptr<IbkrHandle> handle_;
    std::shared_ptr<std::atomic<bool>> shutdown_;
    std::shared_ptr<ReadProblems> read_problems_;
    std::chrono::milliseconds poll_interval_;
    LivenessLimits liveness_;
};

// The order stream thread's body: turns TWS connectivity notices into link states, reports the
// link Down when the connection ends (not when shut down), returns on the shutdown flag or a
// failed send.
void stream_order_updates(tws::Stream<tws::OrderUpdate>& updates, const IbkrHandle& handle,
                          const EventSender& sender, const std::atomic<bool>& shutdown);

}  // namespace pelbrook::ibkr
