#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/config.hpp"
#include "core/src/types.hpp"
#include "term/src/key.hpp"

namespace pelbrook::tui {

struct App;

// A binding's key text read as the key it names, e.g. "Shift+C" or "Alt+1".
struct ParsedHotkey {
    term::KeyModifiers modifiers = term::KeyModifiers::None;
    term::KeyCode code;

    bool operator==(const ParsedHotkey&) const = default;
};

// Modifier names ("Shift", "Ctrl", "Alt") before the last "+"; unknown names are ignored. The
// last part is one character, or one of Enter, Esc, Tab, Backspace, Up, Down, Left, Right and
// Space; anything else makes the binding unusable.
std::optional<ParsedHotkey> parse_hotkey(std::string_view text);

// Same key, and the binding's modifiers equal the event's with or without Shift added: terminals
// often send "!" or "C" without reporting the Shift that produced them.
bool hotkey_matches(const ParsedHotkey& hotkey, const term::KeyEvent& event);

// The first usable binding that matches, in configuration order.
const HotkeyBinding* find_hotkey(const std::vector<HotkeyBinding>& bindings, const term::KeyEvent& event);

// Trades the active symbol as the binding says and reports the outcome on the status line.
void execute_hotkey(App& app, const HotkeyBinding& binding);

// The quote's ask (buy) or bid (sell), else its last price, plus `offset`; absent without a quote
// or without any of those prices.
std::optional<double> get_limit_price(const App& app, std::string_view symbol, bool buy,
                                      std::optional<double> offset);

// The code that closes a position: its `uid`, else its key's `positionCode`, else empty text.
std::string position_code(const Position& position);

// A quantity as the status line shows it: truncated toward zero, saturated at the 64-bit limits,
// 0 when not a number.
std::int64_t quantity_as_integer(double quantity);

}  // namespace pelbrook::tui
