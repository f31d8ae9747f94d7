/*
 * Applies the [keys] configuration to the main screen's commands, then refuses a key given to two
 * commands or one that leaves a hotkey impossible to press. Each key is first turned by
 * main_key_named into the form the terminal reports, so later comparisons are exact.
 * bind_main_keys works on its own copy of the list and returns it only when every binding and the
 * conflict check pass. find_main_key tries exact matches before Shift-tolerant ones.
 */
#include "tui/src/keymap/key_bindings.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/src/diagnostics.hpp"

namespace pelbrook::tui {

namespace {

using term::KeyModifiers;

KeyModifiers without_shift(KeyModifiers modifiers) {
    return modifiers & static_cast<KeyModifiers>(~static_cast<unsigned>(KeyModifiers::Shift));
}

bool same_key(const term::KeyEvent& a, const term::KeyEvent& b) {
    return a.code == b.code && a.modifiers == b.modifiers;
}

// The reverse of hotkey_matches: a bound key without Shift also takes the same event reported with
// Shift, but not the other way round.
bool takes(const term::KeyEvent& bound, const term::KeyEvent& event) {
    return bound.code == event.code &&
           (bound.modifiers == event.modifiers || bound.modifiers == without_shift(event.modifiers));
}

// Every part before the key is Shift, Ctrl or Alt: a misspelt modifier must not leave the bare key
// bound.
bool modifiers_known(std::string_view text) {
    // "Ctrl+Shfit+x" fails here on "Shfit", where parse_hotkey alone would bind Ctrl+x. The plus +
    // 1 test keeps a trailing "+" as the key itself.
    for (auto plus = text.find('+'); plus != std::string_view::npos && plus + 1 < text.size();
         plus = text.find('+')) {
        const auto name = text.substr(0, plus);
        if (name != "Shift" && name != "Ctrl" && name != "Alt") return false;
        text.remove_prefix(plus + 1);
    }
    return true;
}

// A key name read as the terminal reports that key: a character carries its own Shift ("Shift+g"
// is "G"), and Ctrl with a letter arrives in lower case.
std::optional<term::KeyEvent> main_key_named(std::string_view text) {
    if (!modifiers_known(text)) return std::nullopt;
    const auto parsed = parse_hotkey(text);
    if (!parsed) return std::nullopt;
    term::KeyEvent key{parsed->code, parsed->modifiers};
    if (key.code.is_char()) {
        char32_t& ch = key.code.ch;
        // "Shift+g" becomes 'G' with no modifiers, and "Ctrl+G" becomes Ctrl with 'g'.
        // "Ctrl+Shift+g" is raised, loses Shift, then is lowered again: Ctrl with 'g'.
        if (term::has(key.modifiers, KeyModifiers::Shift) && ch >= U'a' && ch <= U'z') ch = ch - U'a' + U'A';
        key.modifiers = without_shift(key.modifiers);
        if (term::has(key.modifiers, KeyModifiers::Ctrl) && ch >= U'A' && ch <= U'Z') ch = ch - U'A' + U'a';
    }
    return key;
}

std::string command_list(const std::vector<MainKey>& keys) {
    std::string names;
    for (const auto& key : keys) names += fmt::format("{}{}", names.empty() ? "" : ", ", key.name);
    return names;
}

// The events a key and a hotkey both take, if any: the hotkey could never be pressed.
bool clashes(const term::KeyEvent& bound, const Hotkey& hotkey) {
    // The clash is looked for among these four candidate events. With 'G' bound to a command and a
    // hotkey Shift+G, the event 'G' with no modifiers is taken by both, so the hotkey could never
    // fire.
    const KeyModifiers candidates[] = {bound.modifiers, hotkey.key.modifiers, without_shift(hotkey.key.modifiers),
                                       bound.modifiers | KeyModifiers::Shift};
    for (const auto modifiers : candidates) {
        const term::KeyEvent event{bound.code, modifiers};
        if (takes(bound, event) && hotkey_matches(hotkey.key, event)) return true;
    }
    return false;
}

std::optional<std::string> rebind(std::vector<MainKey>& keys, const KeyBinding& binding) {
    const auto command = std::find_if(keys.begin(), keys.end(),
                                      [&](const MainKey& key) { return key.name == binding.command; });
    if (command == keys.end()) {
        return fmt::format("[keys]: unknown command {} (the commands: {})", debug_text(binding.command),
                           command_list(keys));
    }
    // The listed keys replace the old ones outright, and an empty list leaves the command unbound.
    // On an error the partly rebuilt list is discarded together with bind_main_keys' copy.
    command->keys.clear();
    for (const auto& text : binding.keys) {
        const auto key = main_key_named(text);
        if (!key) return fmt::format("[keys] {}: {} is not a key ({})", binding.command, debug_text(text), key_names_help);
        // main_key_named has already lowered a letter under Ctrl, so "Ctrl+C" is caught here too.
        if (key->code == term::KeyCode::character('c') && term::has(key->modifiers, KeyModifiers::Ctrl)) {
            return fmt::format("[keys] {}: Ctrl+c always quits and cannot be given to a command", binding.command);
        }
        command->keys.push_back(*key);
    }
    return std::nullopt;
}

std::optional<std::string> first_conflict(const std::vector<MainKey>& keys, const std::vector<Hotkey>& hotkeys) {
    for (auto command = keys.begin(); command != keys.end(); ++command) {
        for (const auto& key : command->keys) {
            // Each key is compared only with later commands, so each pair of commands is checked
            // once and the first conflict in command order is reported.
            for (auto other = std::next(command); other != keys.end(); ++other) {
                const bool both = std::any_of(other->keys.begin(), other->keys.end(),
                                              [&](const term::KeyEvent& k) { return same_key(k, key); });
                if (both) {
                    return fmt::format("[keys]: {} is given to both `{}` and `{}`; give one of them another key",
                                       debug_text(term::describe(key)), command->name, other->name);
                }
            }
            for (std::size_t i = 0; i < hotkeys.size(); ++i) {
                if (!clashes(key, hotkeys[i])) continue;
                return fmt::format("hotkey {} ({}) has the key of `{}`: give the hotkey another key, or `{}` "
                                   "another in [keys]",
                                   i + 1, debug_text(hotkeys[i].key_text), command->name, command->name);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::vector<MainKey>, std::string> bind_main_keys(std::vector<MainKey> keys,
                                                                const std::vector<KeyBinding>& bindings,
                                                                const std::vector<Hotkey>& hotkeys) {
    // Bindings apply in order, so a later binding for the same command replaces an earlier one.
    for (const auto& binding : bindings) {
        if (auto refused = rebind(keys, binding)) return std::unexpected(std::move(*refused));
    }
    if (auto conflict = first_conflict(keys, hotkeys)) return std::unexpected(std::move(*conflict));
    return keys;
}

const MainKey* find_main_key(const std::vector<MainKey>& keys, const term::KeyEvent& event) {
    for (const auto& command : keys) {
        for (const auto& key : command.keys) {
            if (same_key(key, event)) return &command;
        }
    }
    // The exact pass runs first: with Up given to one command and Shift+Up to a later one, a
    // Shift+Up event goes to the later command. Without that pass, the first command would take it
    // through the Shift-tolerant match.
    for (const auto& command : keys) {
        for (const auto& key : command.keys) {
            if (takes(key, event)) return &command;
        }
    }
    return nullptr;
}

}  // namespace pelbrook::tui
