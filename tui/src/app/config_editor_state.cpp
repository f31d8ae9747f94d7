/*
 * Builds the configuration editor from a loaded configuration. Each setting becomes editable text:
 * numbers are formatted and absent optional values become empty strings.
 */
#include "tui/src/app/config_editor_state.hpp"

#include <fmt/format.h>

namespace pelbrook::tui {

ConfigEditor ConfigEditor::from_config(const Config& config) {
    ConfigEditor editor;
    editor.base_url = config.broker.base_url;
    // The login comes from the credential store, not from the configuration; when nothing loads,
    // both fields keep their empty default.
    if (auto credentials = load_credentials()) {
        editor.username = std::move(credentials->username);
        editor.password = std::move(credentials->password);
    }
    editor.gateway = config.broker.gateway_address.value_or("");
    // A missing client id leaves the field empty instead of writing a number.
    if (config.broker.client_id) editor.client_id = fmt::format("{}", *config.broker.client_id);
    editor.account = config.account.id.value_or("");
    editor.debug_log = config.tui.debug_log.value_or("");
    editor.broker_type = config.broker.broker_type;
    editor.allow_live = config.account.allow_live;
    editor.auto_reconnect = config.connection.auto_reconnect;
    editor.reconnect_max_s = fmt::format("{}", config.connection.reconnect_max_s);
    return editor;
}

}  // namespace pelbrook::tui
