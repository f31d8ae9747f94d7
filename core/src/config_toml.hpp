#pragma once

// The configuration's settings as TOML texts: one table of every scalar setting, shared by the
// writer of a whole file and the editor of an existing one, so both write the same keys the same
// way.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/src/config.hpp"

namespace pelbrook {

// Thrown while rendering a value that cannot be written as TOML; the callers turn it into
// "Failed to serialize config: {}".
struct SerializeFailure {
    std::string message;
};

std::string toml_string(std::string_view text, std::string_view key);
std::string toml_number(double value);

// What a setting holds in a given configuration.
struct SettingText {
    enum class Kind { Value, Absent, NotWritten };
    Kind kind = Kind::Absent;
    std::string text;  // the TOML value when kind is Value

    bool operator==(const SettingText&) const = default;
};

// One key of the file. `table` is empty for a top-level key.
struct Setting {
    std::string_view table;
    std::string_view key;
    SettingText (*render)(const Config&);
};

// Every scalar setting in the order the file lists them (the hotkey tables are not among them).
std::span<const Setting> config_settings();

// The line of one `[keys]` entry: `refresh = "R"`, `accounts = ["a", "F2"]`, `disconnect = []`.
std::string key_binding_line(const KeyBinding& binding);

// The lines of one [[hotkeys]] table, without its header.
std::string hotkey_lines(const HotkeyBinding& binding);

}  // namespace pelbrook
