#pragma once

// Writing a whole file so that readers see the old contents or the new, never a part: the text
// goes to a temporary file beside the target, is flushed, and then takes the target's name.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/error.hpp"

namespace pelbrook {

// The file a chain of symlinks ends at, so that writing replaces it and keeps the links. Config
// error "Failed to write {path}: {reason}" when the chain cannot be followed.
Result<std::filesystem::path> final_target(const std::filesystem::path& path);

// Replaces `target` with `text`, keeping the replaced file's mode (a new file gets 0600). On
// failure the operating system's reason, and the previous file is as it was.
std::optional<std::string> replace_file(const std::filesystem::path& target, std::string_view text);

// Creates `target` holding `text` with mode 0600, failing (EEXIST's reason) when something is
// already there.
std::optional<std::string> create_file(const std::filesystem::path& target, std::string_view text);

// Creates `dir` and its missing parents with mode 0700. On failure the operating system's reason.
std::optional<std::string> create_private_dirs(const std::filesystem::path& dir);

}  // namespace pelbrook
