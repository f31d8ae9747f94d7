#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelbrook {

// The deepest nesting of arrays and inline tables, and the most parts of one dotted key or table
// name, that a configuration may have. The TOML parser recurses on both, so a hostile file could
// exhaust the stack; no real configuration comes near these.
inline constexpr int max_config_nesting = 32;
inline constexpr int max_config_key_parts = 32;

// Scans TOML text (strings and comments skipped) and says what goes past the bounds above, with
// its line; nothing when the text stays within them. The text need not be valid TOML.
std::optional<std::string> check_config_depth(std::string_view text);

}  // namespace pelbrook
