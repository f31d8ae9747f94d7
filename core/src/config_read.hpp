#pragma once

#include <filesystem>
#include <string>

#include "core/src/error.hpp"

namespace pelbrook {

// The text of the configuration file at `path`, read as `load_config` reads it (a regular file
// of bounded size, valid UTF-8), with its messages.
Result<std::string> read_config_source(const std::filesystem::path& path);

}  // namespace pelbrook
