/*
 * Turns one decoded message into broker events and applies each to the state in order.
 */
#include "core/src/dxtrade/push.hpp"

namespace pelbrook::dxtrade {

void apply_message(AppState& state, DxTradeMessage message, const Trace& trace) {
    for (auto& event : std::move(message).into_broker_events(trace)) state.apply(std::move(event));
}

}  // namespace pelbrook::dxtrade
