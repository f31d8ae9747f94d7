#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/src/config.hpp"

namespace pelbrook {

// `source` (a configuration file's text, which reads as `existing`) changed so that it reads as
// `target` (as `Config::as_saved` sees both): each setting whose value differs is replaced,
// removed or added; everything else — comments, blank lines, order, unknown keys — stays byte for
// byte. Nothing when the text cannot be edited that way (different hotkeys, a setting written in
// an unusual form); the caller then writes the whole file instead. Throws `SerializeFailure`
// for a value that cannot be written as TOML.
std::optional<std::string> edit_config_text(std::string_view source, const Config& existing,
                                            const Config& target);

}  // namespace pelbrook
