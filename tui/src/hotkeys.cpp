/*
 * Parses binding key text and runs the bound trading action on the active symbol, reporting each
 * outcome on app.status. find_hotkey parses every binding's text again on each key press and
 * returns the first match. execute_hotkey then chooses by the action's exact name. Limit buys and
 * sells are priced from the symbol's quote plus the binding's offset. close_half sends an
 * opposite-side limit order for half the position, and close_whole_position asks the handle to
 * close it. Each action sends nothing and writes a status message when the quote or position it
 * needs is missing.
 */
#include "tui/src/hotkeys.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "tui/src/app.hpp"
#include "tui/src/debug_log.hpp"
#include "tui/src/format.hpp"

namespace pelbrook::tui {

namespace {

using term::Key;
using term::KeyCode;
using term::KeyModifiers;

struct NamedKey {
    std::string_view name;
    KeyCode code;
};

constexpr NamedKey named_keys[] = {
    {"Enter", Key::Enter},         {"Esc", Key::Esc},     {"Tab", Key::Tab},
    {"Backspace", Key::Backspace}, {"Up", Key::Up},       {"Down", Key::Down},
    {"Left", Key::Left},           {"Right", Key::Right}, {"Space", KeyCode::character(' ')},
};

// A single byte is taken as that character; longer text must match a named key exactly.
std::optional<KeyCode> parse_key_name(std::string_view name) {
    if (name.size() == 1) return KeyCode::character(static_cast<unsigned char>(name.front()));
    for (const auto& named : named_keys) {
        if (named.name == name) return named.code;
    }
    return std::nullopt;
}

// Unrecognised names add no modifier.
KeyModifiers modifier_named(std::string_view name) {
    if (name == "Shift") return KeyModifiers::Shift;
    if (name == "Ctrl") return KeyModifiers::Ctrl;
    if (name == "Alt") return KeyModifiers::Alt;
    return KeyModifiers::None;
}

// Returns the first position whose symbol equals symbol, or nullptr when none does.
const Position* position_for(const App& app, std::string_view symbol) {
    for (const auto& position : app.state.positions) {
        if (position.symbol == symbol) return &position;
    }
    return nullptr;
}

// The quantity defaults to 1.0, and the binding's price_offset is added to the quote price.
void limit_order(App& app, const HotkeyBinding& binding, const std::string& symbol, bool buy) {
    const double quantity = binding.quantity.value_or(1.0);
    const auto price = get_limit_price(app, symbol, buy, binding.price_offset);
    // Without a price no order is sent; the status asks for a refresh instead.
    if (!price) {
        app.status = fmt::format("No quote for {} — press r", symbol);
        return;
    }
    debug_log("hotkey {} {} x{} @ {}", binding.action, symbol, quantity, fixed(*price, 2));
    const auto answer = app.handle->place_order(symbol, buy ? "BUY" : "SELL", "LIMIT", quantity, *price,
                                                "DAY", std::nullopt, std::nullopt);
    if (answer) {
        // The status truncates the quantity: 2.7 is sent but shown as ×2.
        app.status = fmt::format("{} {} ×{} @ {} → {}", buy ? "Buy" : "Sell", symbol,
                                 quantity_as_integer(quantity), fixed(*price, 2), *answer);
    } else {
        app.status = fmt::format("{} error: {}", buy ? "Buy" : "Sell", answer.error().display());
    }
}

void close_half(App& app, const std::string& symbol) {
    const Position* position = position_for(app, symbol);
    if (!position) {
        app.status = fmt::format("No open position in {}", symbol);
        return;
    }
    // The position's sign picks the side: a short (negative) position is reduced by buying, a long
    // one by selling.
    const double held = position->quantity.value_or(0.0);
    // Half is at least 1: held 7 gives 3.5, held -1 gives 1 rather than 0.5.
    const double half = std::max(std::abs(held) * 0.5, 1.0);
    const bool buy = held < 0;
    // No offset is applied when closing; the price is the plain side or last price.
    const auto price = get_limit_price(app, symbol, buy, std::nullopt);
    if (!price) {
        app.status = fmt::format("No quote for {} — press r", symbol);
        return;
    }
    debug_log("hotkey close_half {} x{} @ {}", symbol, half, fixed(*price, 2));
    const auto answer = app.handle->place_order(symbol, buy ? "BUY" : "SELL", "LIMIT", half, *price, "DAY",
                                                std::nullopt, std::nullopt);
    if (answer) {
        // As above, 3.5 is shown as ×3.
        app.status = fmt::format("Close ½ {} ×{} @ {} → {}", symbol, quantity_as_integer(half),
                                 fixed(*price, 2), *answer);
    } else {
        app.status = fmt::format("Close ½ error: {}", answer.error().display());
    }
}

void close_whole_position(App& app, const std::string& symbol) {
    const Position* position = position_for(app, symbol);
    if (!position) {
        app.status = fmt::format("No open position in {}", symbol);
        return;
    }
    debug_log("hotkey close_position {}", symbol);
    // The close is requested by position_code, and the status only reports that closing began.
    const auto answer = app.handle->close_position(position_code(*position), symbol);
    app.status =
        answer ? fmt::format("Closing {}", symbol) : fmt::format("Close error: {}", answer.error().display());
}

}  // namespace

// Splits at every "+", e.g. "Ctrl+Alt+x" gives Ctrl and Alt with key x.
std::optional<ParsedHotkey> parse_hotkey(std::string_view text) {
    ParsedHotkey hotkey;
    for (auto plus = text.find('+'); plus != std::string_view::npos; plus = text.find('+')) {
        hotkey.modifiers |= modifier_named(text.substr(0, plus));
        text.remove_prefix(plus + 1);
    }
    const auto code = parse_key_name(text);
    if (!code) return std::nullopt;
    hotkey.code = *code;
    return hotkey;
}

bool hotkey_matches(const ParsedHotkey& hotkey, const term::KeyEvent& event) {
    return hotkey.code == event.code && (hotkey.modifiers == event.modifiers ||
                                         hotkey.modifiers == (event.modifiers | KeyModifiers::Shift));
}

// Bindings whose text does not parse are skipped, and parsing is repeated for each binding on
// every call.
const HotkeyBinding* find_hotkey(const std::vector<HotkeyBinding>& bindings, const term::KeyEvent& event) {
    for (const auto& binding : bindings) {
        const auto hotkey = parse_hotkey(binding.key);
        if (hotkey && hotkey_matches(*hotkey, event)) return &binding;
    }
    return nullptr;
}

// Without an active symbol nothing is sent; an unrecognised action name is reported, not thrown.
void execute_hotkey(App& app, const HotkeyBinding& binding) {
    if (!app.active_symbol) {
        app.status = "No active symbol — navigate to a position or order first";
        return;
    }
    // The symbol is copied so the actions work on a stable string while they set app.status.
    const std::string symbol = *app.active_symbol;
    if (binding.action == "limit_buy") {
        limit_order(app, binding, symbol, true);
    } else if (binding.action == "limit_sell") {
        limit_order(app, binding, symbol, false);
    } else if (binding.action == "close_half") {
        close_half(app, symbol);
    } else if (binding.action == "close_position") {
        close_whole_position(app, symbol);
    } else {
        app.status = fmt::format("Unknown hotkey action: {}", binding.action);
    }
}

std::optional<double> get_limit_price(const App& app, std::string_view symbol, bool buy,
                                      std::optional<double> offset) {
    // Example: a buy with no ask, last 100.5 and offset 0.25 gives 100.75; with neither ask nor
    // last the result is absent.
    const auto quote = app.state.quotes.find(std::string(symbol));
    if (quote == app.state.quotes.end()) return std::nullopt;
    const auto side_price = buy ? quote->second.ask : quote->second.bid;
    const auto base = side_price ? side_price : quote->second.last;
    if (!base) return std::nullopt;
    return *base + offset.value_or(0.0);
}

std::string position_code(const Position& position) {
    if (position.uid) return *position.uid;
    if (position.positionKey && position.positionKey->positionCode)
        return *position.positionKey->positionCode;
    return {};
}

// Example: -3.9 gives -3 and 1e19 gives the int64 maximum.
std::int64_t quantity_as_integer(double quantity) {
    if (std::isnan(quantity)) return 0;
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (quantity >= 9223372036854775808.0) return highest;
    // -2^63 is exact in double and fits, so only values at or below it clamp.
    if (quantity <= static_cast<double>(lowest)) return lowest;
    return static_cast<std::int64_t>(quantity);
}

}  // namespace pelbrook::tui
