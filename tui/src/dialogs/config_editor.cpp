/*
 * Handles the configuration editor's keys: a static key table sends each press to focus movement,
 * choice flipping, text editing or saving. Which fields Tab visits depends on the broker choice,
 * which skips the other broker's fields. Typing is filtered by the kind of the focused field.
 * `save` checks the fields, stores the login for the DXtrade broker, copies the values into
 * `app.config` and writes it to `config_path`. Each failure leaves the editor open with a message.
 */
#include "tui/src/dialogs/config_editor.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "tui/src/app/app.hpp"
#include "tui/src/log/debug_log.hpp"
#include "tui/src/text/text_field.hpp"

namespace pelbrook::tui {

namespace {

using term::Key;
using Field = ConfigEditor;

bool is_ibkr(const ConfigEditor& editor) { return editor.broker_type == BrokerType::Ibkr; }

// Tab runs from broker through either URL, username and password or gateway and client id, then
// account, allow live, debug log, auto reconnect and the reconnect wait, and wraps to broker. An
// unlisted focus also goes to broker.
int next_field(const ConfigEditor& editor) {
    switch (editor.focus) {
        case Field::broker_field: return is_ibkr(editor) ? Field::gateway_field : Field::url_field;
        case Field::url_field: return Field::username_field;
        case Field::username_field: return Field::password_field;
        case Field::password_field: return Field::account_field;
        case Field::gateway_field: return Field::client_id_field;
        case Field::client_id_field: return Field::account_field;
        case Field::account_field: return Field::allow_live_field;
        case Field::allow_live_field: return Field::debug_log_field;
        case Field::debug_log_field: return Field::auto_reconnect_field;
        case Field::auto_reconnect_field: return Field::reconnect_max_field;
        default: return Field::broker_field;
    }
}

// Mirrors `next_field`: from account it steps back into whichever broker's fields are shown. URL
// and gateway fall to the default and return to broker.
int previous_field(const ConfigEditor& editor) {
    switch (editor.focus) {
        case Field::broker_field: return Field::reconnect_max_field;
        case Field::reconnect_max_field: return Field::auto_reconnect_field;
        case Field::auto_reconnect_field: return Field::debug_log_field;
        case Field::debug_log_field: return Field::allow_live_field;
        case Field::allow_live_field: return Field::account_field;
        case Field::account_field: return is_ibkr(editor) ? Field::client_id_field : Field::password_field;
        case Field::client_id_field: return Field::gateway_field;
        case Field::password_field: return Field::username_field;
        case Field::username_field: return Field::url_field;
        default: return Field::broker_field;
    }
}

// The string behind the focused field, or null for the three choice fields, which hold no text.
std::string* focused_text(ConfigEditor& editor) {
    switch (editor.focus) {
        case Field::url_field: return &editor.base_url;
        case Field::username_field: return &editor.username;
        case Field::password_field: return &editor.password;
        case Field::gateway_field: return &editor.gateway;
        case Field::client_id_field: return &editor.client_id;
        case Field::account_field: return &editor.account;
        case Field::debug_log_field: return &editor.debug_log;
        case Field::reconnect_max_field: return &editor.reconnect_max_s;
        default: return nullptr;
    }
}

bool is_choice(int focus) {
    return focus == Field::broker_field || focus == Field::allow_live_field ||
           focus == Field::auto_reconnect_field;
}

bool is_number(int focus) { return focus == Field::client_id_field || focus == Field::reconnect_max_field; }

// On a choice field only Space does anything, and it flips the choice. Number fields take ASCII
// digits only, so no sign can be typed into the client id.
void type_char(App& app, char32_t c) {
    ConfigEditor& editor = app.config_editor;
    if (is_choice(editor.focus)) {
        if (c == U' ') toggle_cfg_field(app);
        return;
    }
    if (is_number(editor.focus) && !(c >= U'0' && c <= U'9')) return;
    if (std::string* text = focused_text(editor)) append_char(*text, c);
}

// A signed 32-bit decimal with an optional "+" or "-"; nothing when empty, not a number or out
// of range.
std::optional<std::int32_t> parse_client_id(std::string_view text) {
    // The "+" is dropped because from_chars accepts only "-": "+42" gives 42 and "-7" gives -7.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Emptiness is checked after the prefix is removed, so a lone "+" gives nothing. A value
    // beyond 32 bits makes from_chars report an error and also gives nothing.
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// Whole seconds from 1 to 3600, as the configuration file allows.
std::optional<std::int64_t> parse_reconnect_max(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // "30" gives 30; "0", "3601", "30s" and an empty field give nothing.
    if (text.empty() || error != std::errc() || stop != end || value < 1 || value > 3600) return std::nullopt;
    return value;
}

std::optional<std::string> unless_empty(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// The reconnect wait and the chosen broker's required field are checked before `app.config` is
// touched, so those failures leave it unchanged.
void save(App& app) {
    ConfigEditor& editor = app.config_editor;
    const std::string_view url = trimmed(editor.base_url);
    const std::string_view gateway = trimmed(editor.gateway);
    const std::string_view client_id = trimmed(editor.client_id);
    const std::string_view account = trimmed(editor.account);
    const std::string_view debug_log_path = trimmed(editor.debug_log);
    const auto reconnect_max = parse_reconnect_max(trimmed(editor.reconnect_max_s));
    if (!reconnect_max) {
        editor.message = "Reconnect wait must be 1 to 3600 seconds";
        return;
    }

    // The other broker's settings stay as they are; the file keeps them for a switch back.
    BrokerConfig& broker = app.config.broker;
    if (is_ibkr(editor)) {
        if (gateway.empty()) {
            editor.message = "Gateway address is required";
            return;
        }
        broker.broker_type = BrokerType::Ibkr;
        broker.gateway_address = std::string(gateway);
        // A client id that is empty or does not parse is stored as absent instead of being
        // rejected.
        broker.client_id = parse_client_id(client_id);
    } else {
        if (url.empty()) {
            editor.message = "URL is required";
            return;
        }
        // The login is stored before the configuration changes, so a failed store leaves
        // `app.config` as it was.
        if (auto stored = save_credentials(editor.username, editor.password); !stored) {
            editor.message = fmt::format("Keyring error: {}", stored.error().display());
            return;
        }
        broker.broker_type = BrokerType::Dxtrade;
        broker.base_url = std::string(url);
    }
    // An empty account or log path is stored as absent.
    app.config.account.id = unless_empty(account);
    app.config.account.allow_live = editor.allow_live;
    app.config.tui.debug_log = unless_empty(debug_log_path);
    app.config.connection.auto_reconnect = editor.auto_reconnect;
    app.config.connection.reconnect_max_s = *reconnect_max;
    // A cleared path leaves an open log open; a new one is used from now on.
    if (!debug_log_path.empty()) init_debug_log(debug_log_path);

    // The file the program was started with, so that the next start with the same command line
    // reads these settings.
    if (auto saved = app.config.save(app.config_path); !saved) {
        // At this point `app.config` already holds the new values, though the file was not written
        // and the editor stays open with the error.
        editor.message = fmt::format("Save error: {}", saved.error().display());
        return;
    }
    app.mode = Mode::Normal;
    // With a live connection, the status line says the new settings apply only after a reconnect.
    app.status = app.handle ? "Config saved — reconnect to apply" : "Config saved";
}

// Moving focus clears any message left by a failed save.
void focus_field(App& app, int field) {
    app.config_editor.focus = field;
    app.config_editor.message.clear();
}

}  // namespace

// Reached by Left, Right and a typed Space. Flipping the broker changes which fields Tab and
// Shift+Tab visit next.
void toggle_cfg_field(App& app) {
    ConfigEditor& editor = app.config_editor;
    if (editor.focus == Field::broker_field) {
        editor.broker_type = is_ibkr(editor) ? BrokerType::Dxtrade : BrokerType::Ibkr;
    } else if (editor.focus == Field::allow_live_field) {
        editor.allow_live = !editor.allow_live;
    } else if (editor.focus == Field::auto_reconnect_field) {
        editor.auto_reconnect = !editor.auto_reconnect;
    }
}

// Built once on the first call and reused; the entry with an empty key list hands the pressed
// character to `type_char`.
const std::vector<DialogKey>& config_editor_keys() {
    static const std::vector<DialogKey> keys = {
        // Unsaved edits go: opening the editor rebuilds it from the configuration.
        {{{Key::Esc}},
         "close without saving",
         [](App& app, const term::KeyEvent&) { app.mode = Mode::Normal; }},
        {{{Key::Enter}}, "save", [](App& app, const term::KeyEvent&) { save(app); }},
        {{{Key::Tab, term::KeyModifiers::Shift}},
         "previous field",
         [](App& app, const term::KeyEvent&) { focus_field(app, previous_field(app.config_editor)); }},
        {{{Key::Tab}},
         "next field",
         [](App& app, const term::KeyEvent&) { focus_field(app, next_field(app.config_editor)); }},
        {{{Key::Left}, {Key::Right}},
         "flip a choice",
         [](App& app, const term::KeyEvent&) { toggle_cfg_field(app); }},
        {{{Key::Backspace}},
         "delete the last character",
         [](App& app, const term::KeyEvent&) {
             // On a choice field there is no text, so Backspace does nothing.
             if (std::string* text = focused_text(app.config_editor)) remove_last_char(*text);
         }},
        {{},
         "type; Space flips a choice",
         [](App& app, const term::KeyEvent& event) { type_char(app, event.code.ch); },
         "characters"},
    };
    return keys;
}

void config_editor_key(App& app, const term::KeyEvent& event) {
    dispatch_dialog_key(config_editor_keys(), app, event);
}

}  // namespace pelbrook::tui
