#pragma once

#include <string_view>

#include "core/src/config.hpp"

namespace pelbrook::fuzz {

// What one input gave: a loaded configuration (and whether an edit of it read back), or the
// reason it was refused.
struct ConfigOutcome {
    Result<ConfigLoad> loaded;
    bool edited_in_place = false;
};

// An input as the program meets a configuration file's text: read with every rule; when it
// loads, a few settings changed and the text edited in place, which must read back as the
// changed configuration.
ConfigOutcome feed_config_input(std::string_view text);

}  // namespace pelbrook::fuzz
