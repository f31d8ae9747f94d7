#pragma once

#include <string_view>
#include <vector>

#include "core/src/broker_event.hpp"
#include "core/src/dxtrade/envelope.hpp"
#include "core/src/dxtrade/trace.hpp"
#include "core/src/dxtrade/types.hpp"
#include "core/src/state.hpp"

namespace pelbrook::dxtrade {

// The push message an envelope stands for, decoded by its type. A body of the wrong shape
// becomes Unhandled, untouched; in an orders, positions, quote or trade list one unreadable
// entry is skipped with a diagnostic line and the rest kept.
DxTradeMessage decode_envelope(WsEnvelope envelope, const Trace& trace = Trace::standard());

// The events a message stands for, in the order they are to be applied.
std::vector<BrokerEvent> broker_events(DxTradeMessage message, const Trace& trace = Trace::standard());

// Applies one decoded message to a state by the same rule the main loop uses for live events.
void apply_message(AppState& state, DxTradeMessage message, const Trace& trace = Trace::standard());

// Fills what DXtrade leaves out of an order (account, instrument, side, tif, times) without
// overwriting anything it sent. `account` is the envelope's account text. In place: an order push
// carries dozens of orders, each a record of some thirty fields.
void normalize_order(Order& order, std::string_view account);

}  // namespace pelbrook::dxtrade
