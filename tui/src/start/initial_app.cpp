/*
 * Builds the App the screen starts from by moving the loaded parts into it, then fills its hotkey
 * table and main-screen key map from the configuration; if reading or binding fails, the App keeps
 * its own default for that part.
 */
#include "tui/src/start/initial_app.hpp"

#include "tui/src/input/keys.hpp"
#include "tui/src/keymap/hotkey_table.hpp"
#include "tui/src/keymap/key_bindings.hpp"

namespace pelbrook::tui {

App initial_app(Config config, ConfigEditor config_editor, AppState state, std::uint64_t refresh_ms,
                Connector connector) {
    App app;
    app.config = std::move(config);
    app.config_editor = std::move(config_editor);
    app.state = std::move(state);
    app.refresh_ms = refresh_ms;
    app.connector = std::move(connector);
    // The loader refuses unusable bindings; whatever gets here anyway is left out.
    if (auto hotkeys = read_hotkeys(app.config.hotkeys)) app.hotkeys = std::move(*hotkeys);
    // This runs after the hotkeys are stored, because the `[keys]` bindings are checked against
    // app.hotkeys.
    if (auto keys = bind_main_keys(default_main_keys(), app.config.keys, app.hotkeys))
        app.main_keys = std::move(*keys);
    return app;
}

}  // namespace pelbrook::tui
