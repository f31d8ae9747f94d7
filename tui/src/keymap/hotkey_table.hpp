#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/config.hpp"
#include "term/src/key.hpp"

namespace pelbrook::tui {

// What a key name may be, for messages about one that is not.
inline constexpr std::string_view key_names_help =
    "a character, or Enter, Esc, Tab, Backspace, Up, Down, Left, Right, Home, End, PgUp, PgDn, Insert, "
    "Delete, F1-F12 or Space, after optional Shift+, Ctrl+ or Alt+";

// A binding's key text read as the key it names, e.g. "Shift+C" or "Alt+1".
struct ParsedHotkey {
    term::KeyModifiers modifiers = term::KeyModifiers::None;
    term::KeyCode code;

    bool operator==(const ParsedHotkey&) const = default;
};

// Modifier names ("Shift", "Ctrl", "Alt") before the last "+"; unknown names are ignored. The
// last part names a key as the terminal layer does (one character, Space, Enter, Esc, Tab,
// Backspace, the arrows, Home, End, PgUp, PgDn, Insert, Delete, F1-F12); anything else makes the
// binding unusable.
std::optional<ParsedHotkey> parse_hotkey(std::string_view text);

// How the screen names a binding: "!" for "Shift+!", "C" for "Shift+C", "Alt+1", "Ctrl+F5".
std::string hotkey_name(const ParsedHotkey& hotkey);

// Same key, and the binding's modifiers equal the event's with or without Shift added: terminals
// often send "!" or "C" without reporting the Shift that produced them.
bool hotkey_matches(const ParsedHotkey& hotkey, const term::KeyEvent& event);

enum class HotkeyAction { LimitBuy, LimitSell, CloseHalf, ClosePosition };

// "limit_buy", "limit_sell", "close_half", "close_position"; anything else is absent.
std::optional<HotkeyAction> parse_hotkey_action(std::string_view name);

// One configured binding, read once when the configuration is taken.
struct Hotkey {
    ParsedHotkey key;
    HotkeyAction action = HotkeyAction::LimitBuy;
    // The key as configured, for messages.
    std::string key_text;
    double quantity = 1.0;
    std::optional<double> price_offset;
    std::optional<std::int64_t> offset_ticks;

    bool operator==(const Hotkey&) const = default;
};

// What a binding does in a word or two, for the hotkey legend: "buy 1", "sell 2", "close half",
// "close".
std::string hotkey_short_words(const Hotkey& hotkey);

// What a binding does in full, for the help: "buy 1 at the ask", "sell 1 at the bid, offset 0.05".
std::string hotkey_words(const Hotkey& hotkey);

// Every binding read; the first one with an unusable key or action gives its message, naming
// the binding: "hotkey 3 (\"Shift+Q\"): unknown action `buy_now`".
std::expected<std::vector<Hotkey>, std::string> read_hotkeys(const std::vector<HotkeyBinding>& bindings);

// The first binding that matches, in configuration order.
const Hotkey* find_hotkey(const std::vector<Hotkey>& hotkeys, const term::KeyEvent& event);

}  // namespace pelbrook::tui
