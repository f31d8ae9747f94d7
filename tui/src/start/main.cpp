#include <cstdio>

#include <fmt/format.h>

#include "core/src/diagnostic_log.hpp"
#include "core/src/diagnostics.hpp"
#include "tui/src/app/app.hpp"
#include "tui/src/app/config_editor_state.hpp"
#include "tui/src/loop/run.hpp"
#include "tui/src/session/connect.hpp"
#include "tui/src/start/initial_app.hpp"
#include "tui/src/start/startup.hpp"

int main(int argc, char** argv) {
    using namespace pelbrook;
    auto started = tui::startup(argc, argv);
    if (!started) return started.error();
    // Routine diagnostics go to the log file, not to the user's shell; warnings still reach it.
    if (auto log = open_diagnostic_log(default_diagnostic_log_path()); !log)
        diag_warning(log.error().display());
    const std::uint64_t refresh_ms = started->config.tui.refresh_ms;
    auto editor = tui::ConfigEditor::from_config(started->config);
    const std::string status = tui::startup_status(*started);
    tui::App app = tui::initial_app(std::move(started->config), std::move(editor), AppState::new_state(),
                                    refresh_ms, tui::connect_configured_broker);
    app.config_path = started->config_path.string();
    app.status = status;
    // A configuration just created has no broker yet: start where it is entered.
    if (started->first_start) app.mode = tui::Mode::ConfigEditor;
    if (auto ran = tui::run_tui(app); !ran) {
        fmt::print(stderr, "TUI error: {}\n", ran.error());
        return 1;
    }
    return 0;
}
