/*
 * Turns configured hotkey bindings into parsed keys and actions, names them for the screen and
 * finds the binding a key event triggers. read_hotkeys checks each binding with parse_hotkey and
 * parse_hotkey_action and fails on the first that is unusable. find_hotkey then compares events in
 * order with hotkey_matches. hotkey_name and the two word functions only describe bindings already
 * read.
 */
#include "tui/src/keymap/hotkey_table.hpp"

#include <fmt/format.h>

#include "tui/src/text/format.hpp"

namespace pelbrook::tui {

namespace {

using term::KeyModifiers;

// None leaves the OR unchanged, so a misspelt modifier is silently dropped rather than refused.
KeyModifiers modifier_named(std::string_view name) {
    if (name == "Shift") return KeyModifiers::Shift;
    if (name == "Ctrl") return KeyModifiers::Ctrl;
    if (name == "Alt") return KeyModifiers::Alt;
    return KeyModifiers::None;
}

}  // namespace

std::optional<ParsedHotkey> parse_hotkey(std::string_view text) {
    ParsedHotkey hotkey;
    // For "Ctrl+Alt+x" the loop takes Ctrl, then Alt, and leaves "x". For "Ctrl++" it takes Ctrl
    // and leaves "+", which the break keeps as the key.
    for (auto plus = text.find('+'); plus != std::string_view::npos; plus = text.find('+')) {
        // A lone "+" or a trailing "+" names the plus key itself.
        if (plus + 1 == text.size()) break;
        hotkey.modifiers |= modifier_named(text.substr(0, plus));
        text.remove_prefix(plus + 1);
    }
    const auto code = term::key_named(text);
    if (!code) return std::nullopt;
    hotkey.code = *code;
    return hotkey;
}

std::string hotkey_name(const ParsedHotkey& hotkey) {
    // A character typed with Shift already shows it ("!" or "C"); only a lower-case letter
    // needs it spelled out.
    const bool shift_shown = hotkey.code.is_char() && hotkey.code.ch != U' ' &&
                             !(hotkey.code.ch >= U'a' && hotkey.code.ch <= U'z');
    KeyModifiers modifiers = hotkey.modifiers;
    if (shift_shown)
        modifiers = modifiers & static_cast<KeyModifiers>(~static_cast<unsigned>(KeyModifiers::Shift));
    return term::describe(term::KeyEvent{hotkey.code, modifiers});
}

bool hotkey_matches(const ParsedHotkey& hotkey, const term::KeyEvent& event) {
    // A Shift+C binding matches a "C" event with no modifiers, because None | Shift equals Shift.
    // An unshifted binding never matches an event that reports Shift.
    return hotkey.code == event.code && (hotkey.modifiers == event.modifiers ||
                                         hotkey.modifiers == (event.modifiers | KeyModifiers::Shift));
}

std::optional<HotkeyAction> parse_hotkey_action(std::string_view name) {
    if (name == "limit_buy") return HotkeyAction::LimitBuy;
    if (name == "limit_sell") return HotkeyAction::LimitSell;
    if (name == "close_half") return HotkeyAction::CloseHalf;
    if (name == "close_position") return HotkeyAction::ClosePosition;
    return std::nullopt;
}

std::string hotkey_short_words(const Hotkey& hotkey) {
    switch (hotkey.action) {
        case HotkeyAction::LimitBuy: return fmt::format("buy {}", quantity_text(hotkey.quantity));
        case HotkeyAction::LimitSell: return fmt::format("sell {}", quantity_text(hotkey.quantity));
        case HotkeyAction::CloseHalf: return "close half";
        case HotkeyAction::ClosePosition: return "close";
    }
    // These are reached only for a value outside the four enumerators.
    return {};
}

std::string hotkey_words(const Hotkey& hotkey) {
    std::string offset;
    if (hotkey.price_offset) offset = fmt::format(", offset {}", quantity_text(*hotkey.price_offset));
    // When both offsets are set, the tick offset replaces the price offset in the words.
    if (hotkey.offset_ticks) offset = fmt::format(", offset {} ticks", *hotkey.offset_ticks);
    switch (hotkey.action) {
        case HotkeyAction::LimitBuy:
            return fmt::format("{} at the ask{}", hotkey_short_words(hotkey), offset);
        case HotkeyAction::LimitSell:
            return fmt::format("{} at the bid{}", hotkey_short_words(hotkey), offset);
        case HotkeyAction::CloseHalf: return "close half the position";
        case HotkeyAction::ClosePosition: return "close the position at market";
    }
    return {};
}

std::expected<std::vector<Hotkey>, std::string> read_hotkeys(const std::vector<HotkeyBinding>& bindings) {
    std::vector<Hotkey> hotkeys;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const HotkeyBinding& binding = bindings[i];
        const auto key = parse_hotkey(binding.key);
        if (!key) {
            // Bindings are numbered from 1 in messages.
            return std::unexpected(fmt::format("hotkey {} (\"{}\"): unknown key name", i + 1, binding.key));
        }
        const auto action = parse_hotkey_action(binding.action);
        if (!action) {
            return std::unexpected(
                fmt::format("hotkey {} (\"{}\"): unknown action `{}`", i + 1, binding.key, binding.action));
        }
        hotkeys.push_back(Hotkey{.key = *key,
                                 .action = *action,
                                 .key_text = binding.key,
                                 .quantity = binding.quantity.value_or(1.0),
                                 .price_offset = binding.price_offset,
                                 .offset_ticks = binding.offset_ticks});
    }
    return hotkeys;
}

// The pointer points into `hotkeys` and is good only while that vector is unchanged; the first
// match in order wins.
const Hotkey* find_hotkey(const std::vector<Hotkey>& hotkeys, const term::KeyEvent& event) {
    for (const auto& hotkey : hotkeys) {
        if (hotkey_matches(hotkey.key, event)) return &hotkey;
    }
    return nullptr;
}

}  // namespace pelbrook::tui
