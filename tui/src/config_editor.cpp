/*
 * Builds the configuration editor from a configuration and handles the keys of the editor and the
 * account switcher. Here both handlers only close their dialog: Esc closes the editor, and Esc or
 * q closes the switcher.
 */
#include "tui/src/config_editor.hpp"

#include <fmt/format.h>

#include "tui/src/app.hpp"

namespace pelbrook::tui {

ConfigEditor ConfigEditor::from_config(const Config& config) {
    ConfigEditor editor;
    editor.base_url = config.broker.base_url;
    // The stored login fills username and password; without one, both stay empty.
    if (auto credentials = load_credentials()) {
        editor.username = std::move(credentials->username);
        editor.password = std::move(credentials->password);
    }
    editor.gateway = config.broker.gateway_address.value_or("");
    if (config.broker.client_id) editor.client_id = fmt::format("{}", *config.broker.client_id);
    editor.account = config.account.id.value_or("");
    editor.debug_log = config.tui.debug_log.value_or("");
    editor.broker_type = config.broker.broker_type;
    editor.allow_live = config.account.allow_live;
    return editor;
}

void config_editor_key(App& app, const term::KeyEvent& event) {
    // Every other key is ignored, and the editor stays open.
    if (event.code == term::Key::Esc) app.mode = Mode::Normal;
}

void account_switch_key(App& app, const term::KeyEvent& event) {
    if (event.code == term::Key::Esc || event.code == term::KeyCode::character('q')) app.mode = Mode::Normal;
}

}  // namespace pelbrook::tui
