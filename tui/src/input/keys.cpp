/*
 * Routes each key press to what it does. Ctrl+C quits from any mode; otherwise app.mode picks the
 * main screen, a popup handler or a dialog key table. On the main screen, the bound main keys are
 * tried first, then the configured hotkeys. A hotkey is refused when trading_refusal gives a
 * reason. Main-key actions return true only to quit. Dialog actions return nothing, so popups
 * never end the program. The state these actions share is app.mode, the focus flag, the selections
 * and app.status. The actions open popups and other actions read them.
 */
#include "tui/src/input/keys.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "tui/src/app/app.hpp"
#include "tui/src/dialogs/config_editor.hpp"
#include "tui/src/dialogs/order_entry.hpp"
#include "tui/src/keymap/key_bindings.hpp"
#include "tui/src/log/debug_log.hpp"
#include "tui/src/session/connect.hpp"
#include "tui/src/session/link.hpp"
#include "tui/src/text/format.hpp"
#include "tui/src/trading/commands.hpp"
#include "tui/src/trading/hotkeys.hpp"
#include "tui/src/trading/order_view.hpp"
#include "tui/src/trading/selection.hpp"

namespace pelbrook::tui {

namespace {

using term::Key;
using term::KeyCode;

// Only a live handle counts; a connection still in progress is not connected.
bool connected(const App& app) { return app.handle != nullptr; }

// These wrappers fit the MainKey action shape, returning false because only quit ends the program.
bool select_up(App& app) {
    move_selection(app, -1);
    return false;
}

bool select_down(App& app) {
    move_selection(app, 1);
    return false;
}

bool page_up(App& app) {
    move_selection_by_page(app, -1);
    return false;
}

bool page_down(App& app) {
    move_selection_by_page(app, 1);
    return false;
}

bool select_first(App& app) {
    select_edge(app, false);
    return false;
}

bool select_last(App& app) {
    select_edge(app, true);
    return false;
}

bool open_help(App& app) {
    app.help_scroll = 0;
    app.mode = Mode::Help;
    return false;
}

// When the newly focused list has no selection, move_selection is called with a zero step to
// settle one.
bool switch_focus(App& app) {
    app.orders_focused = !app.orders_focused;
    auto& selected = app.orders_focused ? app.selected_order : app.selected_position;
    if (!selected) move_selection(app, 0);
    return false;
}

// Only works with the orders pane focused and an order selected. The popup keeps its own copy of
// the selected key in details_order.
bool open_details(App& app) {
    const Order* order = app.orders_focused ? selected_order(app) : nullptr;
    if (!order) return false;
    app.details_order = app.selected_order;
    app.mode = Mode::OrderDetails;
    return false;
}

bool open_config_editor(App& app) {
    // The editor is rebuilt from the current configuration each time, so unsaved edits from an
    // earlier opening are gone.
    app.config_editor = ConfigEditor::from_config(app.config);
    app.mode = Mode::ConfigEditor;
    return false;
}

bool open_accounts(App& app) {
    open_account_switcher(app);
    return false;
}

bool open_buy(App& app) {
    open_order_entry(app, OrderSide::Buy);
    return false;
}

bool open_sell(App& app) {
    open_order_entry(app, OrderSide::Sell);
    return false;
}

// With a reconnect pending and no attempt under way, the next try is moved to now. A fully idle
// link starts a connection. Otherwise, connected or still connecting, only the status changes.
bool connect_key(App& app) {
    if (app.reconnect && !app.connecting) {
        // The trader does not want to wait for the next try.
        app.reconnect->next_try = std::chrono::steady_clock::now();
        drive_reconnect(app, std::chrono::steady_clock::now());
    } else if (!connected(app) && !app.connecting) {
        start_connect(app);
    } else {
        app.status = "Already connected — press d to disconnect";
    }
    return false;
}

bool disconnect_key(App& app) {
    // Disconnect acts if anything is live: a handle, an attempt in progress, or a scheduled
    // reconnect.
    if (!connected(app) && !app.connecting && !app.reconnect) {
        app.status = "Not connected";
    } else {
        do_disconnect(app);
    }
    return false;
}

bool refresh_key(App& app) {
    post_refresh(app);
    return false;
}

bool close_or_cancel_key(App& app) {
    close_or_cancel(app);
    return false;
}

// The only main-key action that returns true.
bool quit_key(App&) { return true; }

using Shown = MainKey::Shown;

// Every key without Ctrl or Alt, so Ctrl and Alt combinations stay free for the hotkeys (Ctrl+X
// must never close a position); an upper-case C is not c. The status line keeps the hints of lower
// rank longer; rank 0 always shows.
const std::vector<MainKey> main_key_table = {
    {"up", {{Key::Up}, {KeyCode::character('k')}}, "select the row above", select_up, "select", 4, Shown::Connected},
    {"down",
     {{Key::Down}, {KeyCode::character('j')}},
     "select the row below",
     select_down,
     "select",
     4,
     Shown::Connected},
    {"page_up", {{Key::PageUp}}, "select a page of rows up", page_up},
    {"page_down", {{Key::PageDown}}, "select a page of rows down", page_down},
    {"first", {{Key::Home}, {KeyCode::character('g')}}, "select the first row", select_first},
    {"last", {{Key::End}, {KeyCode::character('G')}}, "select the last row", select_last},
    {"focus", {{Key::Tab}}, "switch between positions and orders", switch_focus, "focus", 5, Shown::Connected},
    {"details", {{Key::Enter}}, "show the selected order's details", open_details, "details", 6, Shown::Connected},
    {"buy", {{KeyCode::character('b')}}, "buy: open the order dialog", open_buy, "buy", 1, Shown::Connected},
    {"sell", {{KeyCode::character('s')}}, "sell: open the order dialog", open_sell, "sell", 1, Shown::Connected},
    {"close_or_cancel",
     {{KeyCode::character('x')}},
     "close the position / cancel the order",
     close_or_cancel_key,
     "close/cancel",
     2,
     Shown::Connected},
    {"accounts", {{KeyCode::character('a')}}, "switch accounts", open_accounts, "accounts", 7, Shown::Connected},
    {"connect",
     {{KeyCode::character('c')}},
     "connect (or reconnect now)",
     connect_key,
     "connect",
     1,
     Shown::Disconnected},
    {"disconnect", {{KeyCode::character('d')}}, "disconnect", disconnect_key},
    {"refresh",
     {{KeyCode::character('r')}},
     "refresh positions, orders and balances",
     refresh_key,
     "refresh",
     8,
     Shown::Connected},
    {"config", {{Key::Esc}}, "edit the configuration", open_config_editor, "config", 9, Shown::Idle},
    {"help", {{KeyCode::character('?')}, {KeyCode::function(1)}}, "this help", open_help, "help", 0, Shown::Always},
    {"quit", {{KeyCode::character('q')}}, "quit (Ctrl+c quits from anywhere)", quit_key, "quit", 0, Shown::Always},
};

void close_help(App& app, const term::KeyEvent&) { app.mode = Mode::Normal; }

// Signed arithmetic clamps at the top: help_scroll 2 scrolled by -5 gives -3, stored as 0. No
// lower bound is enforced here.
void scroll_help(App& app, long rows) {
    const long moved = static_cast<long>(app.help_scroll) + rows;
    app.help_scroll = static_cast<std::size_t>(std::max(0L, moved));
}

const std::vector<DialogKey> help_key_table = {
    {{{Key::Esc}, {KeyCode::character('?')}, {KeyCode::function(1)}, {KeyCode::character('q')}},
     "close the help",
     close_help},
    {{{Key::Up}, {KeyCode::character('k')}},
     "scroll up",
     [](App& app, const term::KeyEvent&) { scroll_help(app, -1); }},
    {{{Key::Down}, {KeyCode::character('j')}},
     "scroll down",
     [](App& app, const term::KeyEvent&) { scroll_help(app, 1); }},
    {{{Key::PageUp}},
     "scroll a page up",
     [](App& app, const term::KeyEvent&) { scroll_help(app, -static_cast<long>(app.help_page)); }},
    {{{Key::PageDown}, {KeyCode::character(' ')}},
     "scroll a page down",
     [](App& app, const term::KeyEvent&) { scroll_help(app, static_cast<long>(app.help_page)); }},
    {{{Key::Home}, {KeyCode::character('g')}},
     "back to the top",
     [](App& app, const term::KeyEvent&) { app.help_scroll = 0; }},
};

// A character key passes its character, and other keys pass '\0'. The two flags tell confirm_key
// about Enter and Esc. Both confirm rows share this handler and let confirm_key decide.
void answer_confirmation(App& app, const term::KeyEvent& event) {
    confirm_key(app, event.code.key == Key::Char ? event.code.ch : U'\0', event.code == Key::Enter,
                event.code == Key::Esc);
}

const std::vector<DialogKey> confirm_key_table = {
    {{{KeyCode::character('y')}, {KeyCode::character('Y')}, {Key::Enter}}, "send", answer_confirmation},
    {{{KeyCode::character('n')}, {KeyCode::character('N')}, {Key::Esc}}, "do not send", answer_confirmation},
};

const std::vector<DialogKey> details_key_table = {
    {{{Key::Esc}, {Key::Enter}, {KeyCode::character('q')}},
     "close",
     [](App& app, const term::KeyEvent&) {
         // Leaving the popup also drops the remembered order key.
         app.mode = Mode::Normal;
         app.details_order.reset();
     }},
};

// Either case of c counts with Ctrl held.
bool is_ctrl_c(const term::KeyEvent& event) {
    return term::has(event.modifiers, term::KeyModifiers::Ctrl) &&
           (event.code == KeyCode::character('c') || event.code == KeyCode::character('C'));
}

// Refuses when there is no selection, no symbol or code, or a zero or absent quantity. Otherwise
// the close goes through execute_or_confirm under the configuration's confirm.close setting.
void close_selected_position(App& app) {
    const Position* position = selected_position(app);
    if (!position) {
        app.status = "No position selected — use ↑↓ to select";
        return;
    }
    // A position without a symbol is named by its position_code, which can be empty text.
    const std::string symbol = position->symbol.value_or(position_code(*position));
    if (symbol.empty()) {
        app.status = "No symbol for position";
        return;
    }
    if (position->quantity.value_or(0.0) == 0.0) {
        app.status = fmt::format("No position in {}", symbol);
        return;
    }
    execute_or_confirm(app, ClosePosition{.position = *position, .symbol = symbol}, app.config.tui.confirm.close,
                       fmt::format("Close {} {} at market?", quantity_text(position->quantity.value_or(0.0)), symbol));
}

void cancel_selected_order(App& app) {
    const Order* order = selected_order(app);
    if (!order) {
        app.status = "No order selected — use ↑↓ to select";
        return;
    }
    // A finished order is refused, and the status shows its status text, empty when absent.
    if (is_finished(*order)) {
        app.status = fmt::format("Order already {}", order->status.value_or(""));
        return;
    }
    execute(app, CancelOrder{.account_id = app.state.current_account_id().value_or(""),
                             .order_key = *app.selected_order});
}

}  // namespace

// The main keys are tried before the hotkeys, so a hotkey bound to a key the main table uses never
// fires.
bool normal_key(App& app, const term::KeyEvent& event) {
    if (is_ctrl_c(event)) return true;
    if (const MainKey* key = find_main_key(current_main_keys(app), event)) return key->action(app);
    if (const Hotkey* hotkey = find_hotkey(app.hotkeys, event)) {
        // The refusal check runs only when a hotkey matched, so ordinary keys work while trading
        // is refused.
        if (auto refusal = trading_refusal(app, std::chrono::steady_clock::now())) {
            app.status = std::move(*refusal);
            return false;
        }
        // A copy: executing may not keep a pointer into the table.
        execute_hotkey(app, Hotkey(*hotkey), std::chrono::steady_clock::now());
    }
    return false;
}

bool dispatch_key(App& app, const term::KeyEvent& event) {
    // Ctrl+C quits from anywhere, as in every terminal program.
    if (is_ctrl_c(event)) return true;
    // Popups take every key except Ctrl+C, and none of them can end the program.
    switch (app.mode) {
        case Mode::Normal: return normal_key(app, event);
        case Mode::OrderEntry: order_entry_key(app, event); return false;
        case Mode::AccountSwitch: account_switch_key(app, event); return false;
        case Mode::ConfigEditor: config_editor_key(app, event); return false;
        case Mode::Confirm: dispatch_dialog_key(confirm_key_table, app, event); return false;
        case Mode::OrderDetails: dispatch_dialog_key(details_key_table, app, event); return false;
        case Mode::Help: dispatch_dialog_key(help_key_table, app, event); return false;
    }
    return false;
}

// These return the built-in static tables, whatever the configuration binds.
const std::vector<MainKey>& default_main_keys() { return main_key_table; }
const std::vector<DialogKey>& confirm_keys() { return confirm_key_table; }
const std::vector<DialogKey>& order_details_keys() { return details_key_table; }
const std::vector<DialogKey>& help_keys() { return help_key_table; }

const std::vector<MainKey>& current_main_keys(const App& app) {
    // Configured bindings, when present, fully replace the built-in table.
    return app.main_keys ? *app.main_keys : main_key_table;
}

// The refusal is checked once here for both outcomes, and focus then decides between cancelling
// and closing.
void close_or_cancel(App& app) {
    if (auto refusal = trading_refusal(app, std::chrono::steady_clock::now())) {
        app.status = std::move(*refusal);
        return;
    }
    if (app.orders_focused) {
        cancel_selected_order(app);
    } else {
        close_selected_position(app);
    }
}

void open_account_switcher(App& app) {
    if (!connected(app)) {
        app.status = "Not connected";
        return;
    }
    if (app.state.accounts.empty()) {
        app.status = "No accounts available";
        return;
    }
    // The switcher opens on the current account's row, or row 0 when that id is not in the list.
    // Without a current account, account_index keeps its previous value.
    if (const auto current = app.state.current_account_id()) {
        app.account_index = 0;
        for (std::size_t i = 0; i < app.state.accounts.size(); ++i) {
            if (app.state.accounts[i].id == *current) {
                app.account_index = i;
                break;
            }
        }
    }
    app.mode = Mode::AccountSwitch;
}

}  // namespace pelbrook::tui
