#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/src/types.hpp"
#include "tui/src/keymap/hotkey_table.hpp"

namespace pelbrook::tui {

struct App;

// Trades the active symbol as the hotkey says: the order is priced from the live quote and put
// on the instrument's grid, or refused with the reason on the status line.
void execute_hotkey(App& app, const Hotkey& hotkey, std::chrono::steady_clock::time_point now);

// The code that closes a position: its `uid`, else its key's `positionCode`, else empty text.
std::string position_code(const Position& position);

// A quantity as the status line shows it: truncated toward zero, saturated at the 64-bit limits,
// 0 when not a number.
std::int64_t quantity_as_integer(double quantity);

}  // namespace pelbrook::tui
