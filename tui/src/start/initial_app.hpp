#pragma once

#include <cstdint>

#include "core/src/config.hpp"
#include "core/src/state.hpp"
#include "tui/src/app/app.hpp"

namespace pelbrook::tui {

// The screen's record as the program starts, before anything connects: the configuration's
// hotkeys read and its `[keys]` applied to the main screen's keys.
App initial_app(Config config, ConfigEditor config_editor, AppState state, std::uint64_t refresh_ms,
                Connector connector);

}  // namespace pelbrook::tui
