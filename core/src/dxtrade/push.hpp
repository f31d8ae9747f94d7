#pragma once

#include "core/src/dxtrade/trace.hpp"
#include "core/src/dxtrade/types.hpp"
#include "core/src/state.hpp"

namespace pelbrook::dxtrade {

// Applies one decoded message to a state by the same rule the main loop uses for live events.
void apply_message(AppState& state, DxTradeMessage message, const Trace& trace = Trace::standard());

}  // namespace pelbrook::dxtrade
