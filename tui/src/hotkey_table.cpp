/*
 * Turns configured bindings of key text and action name into Hotkey records before use, and finds
 * the record for a key press. read_hotkeys checks every binding and stops at the first one whose
 * key or action is unknown. The error names its 1-based position and key text. Key text is
 * modifier names joined by "+" in front of one key name. find_hotkey compares the parsed keys in
 * table order, and the first match wins.
 */
#include "tui/src/hotkey_table.hpp"

#include <fmt/format.h>

namespace pelbrook::tui {

namespace {

using term::Key;
using term::KeyCode;
using term::KeyModifiers;

struct NamedKey {
    std::string_view name;
    KeyCode code;
};

// Names for keys that have no single printable character; single characters are handled before
// this list is searched.
constexpr NamedKey named_keys[] = {
    {"Enter", Key::Enter},         {"Esc", Key::Esc},     {"Tab", Key::Tab},
    {"Backspace", Key::Backspace}, {"Up", Key::Up},       {"Down", Key::Down},
    {"Left", Key::Left},           {"Right", Key::Right}, {"Space", KeyCode::character(' ')},
};

// Names are matched exactly and case-sensitively, so "Enter" works and "enter" does not; any
// one-byte text, "+" included, becomes that character.
std::optional<KeyCode> parse_key_name(std::string_view name) {
    if (name.size() == 1) return KeyCode::character(static_cast<unsigned char>(name.front()));
    for (const auto& named : named_keys) {
        if (named.name == name) return named.code;
    }
    return std::nullopt;
}

// An unrecognised name adds no modifier, so "Meta+x" parses as a plain x.
KeyModifiers modifier_named(std::string_view name) {
    if (name == "Shift") return KeyModifiers::Shift;
    if (name == "Ctrl") return KeyModifiers::Ctrl;
    if (name == "Alt") return KeyModifiers::Alt;
    return KeyModifiers::None;
}

}  // namespace

// Trace: in "Ctrl++" the first "+" is at 4 of 6, giving Ctrl and leaving "+", which then breaks
// the loop and becomes the key. In "Ctrl+" the "+" is last at once, so "Ctrl+" itself fails as a
// key name.
std::optional<ParsedHotkey> parse_hotkey(std::string_view text) {
    ParsedHotkey hotkey;
    for (auto plus = text.find('+'); plus != std::string_view::npos; plus = text.find('+')) {
        // A lone "+" or a trailing "+" names the plus key itself.
        if (plus + 1 == text.size()) break;
        // Modifiers accumulate with |=, so "Ctrl+Alt+x" yields Ctrl and Alt, and a repeated name
        // changes nothing.
        hotkey.modifiers |= modifier_named(text.substr(0, plus));
        text.remove_prefix(plus + 1);
    }
    const auto code = parse_key_name(text);
    if (!code) return std::nullopt;
    hotkey.code = *code;
    return hotkey;
}

// A binding written with Shift also fires on an event lacking it, but a binding without Shift
// never fires on a Shift event.
bool hotkey_matches(const ParsedHotkey& hotkey, const term::KeyEvent& event) {
    return hotkey.code == event.code && (hotkey.modifiers == event.modifiers ||
                                         hotkey.modifiers == (event.modifiers | KeyModifiers::Shift));
}

// Action names are exact lower-case text; anything else makes read_hotkeys fail.
std::optional<HotkeyAction> parse_hotkey_action(std::string_view name) {
    if (name == "limit_buy") return HotkeyAction::LimitBuy;
    if (name == "limit_sell") return HotkeyAction::LimitSell;
    if (name == "close_half") return HotkeyAction::CloseHalf;
    if (name == "close_position") return HotkeyAction::ClosePosition;
    return std::nullopt;
}

// All or nothing: one bad binding fails the whole table, so no partial list is ever returned.
std::expected<std::vector<Hotkey>, std::string> read_hotkeys(const std::vector<HotkeyBinding>& bindings) {
    std::vector<Hotkey> hotkeys;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const HotkeyBinding& binding = bindings[i];
        const auto key = parse_hotkey(binding.key);
        if (!key) {
            // i + 1 gives the 1-based position a person counts in the configuration.
            return std::unexpected(fmt::format("hotkey {} (\"{}\"): unknown key name", i + 1, binding.key));
        }
        const auto action = parse_hotkey_action(binding.action);
        if (!action) {
            return std::unexpected(
                fmt::format("hotkey {} (\"{}\"): unknown action `{}`", i + 1, binding.key, binding.action));
        }
        // Quantity defaults to 1.0 when unset; key_text keeps the text as written for display.
        hotkeys.push_back(Hotkey{.key = *key,
                                 .action = *action,
                                 .key_text = binding.key,
                                 .quantity = binding.quantity.value_or(1.0),
                                 .price_offset = binding.price_offset,
                                 .offset_ticks = binding.offset_ticks});
    }
    return hotkeys;
}

// The pointer refers into hotkeys and stays valid only while that vector is unchanged.
const Hotkey* find_hotkey(const std::vector<Hotkey>& hotkeys, const term::KeyEvent& event) {
    for (const auto& hotkey : hotkeys) {
        if (hotkey_matches(hotkey.key, event)) return &hotkey;
    }
    return nullptr;
}

}  // namespace pelbrook::tui
