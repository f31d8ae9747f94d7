/*
 * Routes key presses. dispatch_key quits on Ctrl+C, then hands the event to the handler for
 * app.mode. On the main screen, normal_key looks plain keys up in a fixed table of actions and
 * tries the configured hotkeys otherwise. Actions return true only to quit; the rest change
 * app.mode, the focus or selection, or app.status, or call connection and order functions.
 */
#include "tui/src/keys.hpp"

#include <fmt/format.h>

#include "tui/src/app.hpp"
#include "tui/src/config_editor.hpp"
#include "tui/src/connect.hpp"
#include "tui/src/debug_log.hpp"
#include "tui/src/hotkeys.hpp"
#include "tui/src/link.hpp"
#include "tui/src/order_entry.hpp"
#include "tui/src/order_view.hpp"
#include "tui/src/selection.hpp"
#include "tui/src/commands.hpp"
#include "tui/src/format.hpp"

namespace pelbrook::tui {

namespace {

using term::Key;
using term::KeyCode;

// A live connection is known only by the handle; connecting and reconnecting are tracked in their
// own fields.
bool connected(const App& app) { return app.handle != nullptr; }

bool select_up(App& app) {
    move_selection(app, -1);
    return false;
}

bool select_down(App& app) {
    move_selection(app, 1);
    return false;
}

bool switch_focus(App& app) {
    app.orders_focused = !app.orders_focused;
    auto& selected = app.orders_focused ? app.selected_order : app.selected_position;
    if (!selected) move_selection(app, 0);
    return false;
}

// Details open only for an order while the orders list is focused; with positions focused, Enter
// does nothing.
bool open_details(App& app) {
    const Order* order = app.orders_focused ? selected_order(app) : nullptr;
    if (!order) return false;
    app.details_order = app.selected_order;
    app.mode = Mode::OrderDetails;
    return false;
}

bool open_config_editor(App& app) {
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

// A pending reconnect that is not mid-attempt is pulled forward to now and driven at once.
// Otherwise an app that is neither connected nor connecting starts a fresh connect. Anything else
// only sets the status.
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
    // The status is set only when connection, attempt and pending reconnect are all absent. Any
    // one of them is enough to reach do_disconnect.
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

// The only main-screen action that returns true, which dispatch_key passes up as quit.
bool quit_key(App&) { return true; }

// One row of the fixed main-screen table. The table's codes are all distinct, so at most one row
// matches a key.
struct NormalKey {
    KeyCode code;
    bool (*action)(App&);
};

// Matched on the key without Ctrl or Alt: Ctrl+X must never close a position, and Ctrl and Alt
// combinations are left to the hotkeys. An upper-case C is not c.
constexpr NormalKey normal_keys[] = {
    {Key::Up, select_up},
    {KeyCode::character('k'), select_up},
    {Key::Down, select_down},
    {KeyCode::character('j'), select_down},
    {Key::Tab, switch_focus},
    {Key::Esc, open_config_editor},
    {KeyCode::character('a'), open_accounts},
    {KeyCode::character('b'), open_buy},
    {KeyCode::character('s'), open_sell},
    {KeyCode::character('c'), connect_key},
    {KeyCode::character('d'), disconnect_key},
    {KeyCode::character('r'), refresh_key},
    {KeyCode::character('x'), close_or_cancel_key},
    {KeyCode::character('q'), quit_key},
    {Key::Enter, open_details},
};

// Shift is not checked, so an event carrying Shift still matches a table code that equals its own.
bool plain(const term::KeyEvent& event) {
    return !term::has(event.modifiers, term::KeyModifiers::Ctrl) && !term::has(event.modifiers, term::KeyModifiers::Alt);
}

// Both 'c' and 'C' count, so Ctrl with either case quits.
bool is_ctrl_c(const term::KeyEvent& event) {
    return term::has(event.modifiers, term::KeyModifiers::Ctrl) &&
           (event.code == KeyCode::character('c') || event.code == KeyCode::character('C'));
}

void close_selected_position(App& app) {
    const Position* position = selected_position(app);
    if (!position) {
        app.status = "No position selected — use ↑↓ to select";
        return;
    }
    // The symbol falls back to position_code when the position has none, and an empty result still
    // stops the close.
    const std::string symbol = position->symbol.value_or(position_code(*position));
    if (symbol.empty()) {
        app.status = "No symbol for position";
        return;
    }
    // A missing quantity counts as 0, so a flat or unknown position is reported rather than
    // closed.
    if (position->quantity.value_or(0.0) == 0.0) {
        app.status = fmt::format("No position in {}", symbol);
        return;
    }
    // Whether a confirmation is asked first is up to config.tui.confirm.close. The prompt names
    // the quantity and the symbol.
    execute_or_confirm(app, ClosePosition{.position = *position, .symbol = symbol}, app.config.tui.confirm.close,
                       fmt::format("Close {} {} at market?", quantity_text(position->quantity.value_or(0.0)), symbol));
}

void cancel_selected_order(App& app) {
    const Order* order = selected_order(app);
    if (!order) {
        app.status = "No order selected — use ↑↓ to select";
        return;
    }
    // A finished order is refused, with its status in the message, or empty text when there is
    // none.
    if (is_finished(*order)) {
        app.status = fmt::format("Order already {}", order->status.value_or(""));
        return;
    }
    // Cancelling goes straight to execute with no confirmation. The account is the current one, or
    // empty when none is current.
    execute(app, CancelOrder{.account_id = app.state.current_account_id().value_or(""),
                             .order_key = *app.selected_order});
}

}  // namespace

bool normal_key(App& app, const term::KeyEvent& event) {
    // Checked here as well because normal_key is public and can be called without dispatch_key.
    if (is_ctrl_c(event)) return true;
    // Only keys without Ctrl or Alt reach the table. A plain key that matches no row, and every
    // Ctrl or Alt key, falls through to the hotkeys, so a hotkey can never override a table key.
    if (plain(event)) {
        for (const auto& key : normal_keys) {
            if (key.code == event.code) return key.action(app);
        }
    }
    if (const Hotkey* hotkey = find_hotkey(app.hotkeys, event)) {
        // Hotkeys trade. While trading_refusal gives a reason, that reason goes to the status line
        // and nothing runs.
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
    // Popup modes drop their handlers' results and return false, so while a popup is open only
    // Ctrl+C ends the program.
    switch (app.mode) {
        case Mode::Normal: return normal_key(app, event);
        case Mode::OrderEntry: order_entry_key(app, event); return false;
        case Mode::AccountSwitch: account_switch_key(app, event); return false;
        case Mode::ConfigEditor: config_editor_key(app, event); return false;
        case Mode::Confirm:
            // The confirm handler gets the typed character, or NUL for a non-character key, plus
            // whether the key was Enter or Esc.
            confirm_key(app, event.code.key == Key::Char ? event.code.ch : U'\0', event.code == Key::Enter,
                        event.code == Key::Esc);
            return false;
        case Mode::OrderDetails:
            // Esc, Enter or q close the details, and q here does not quit. Every other key is
            // ignored.
            if (event.code == Key::Esc || event.code == Key::Enter || event.code == KeyCode::character('q')) {
                app.mode = Mode::Normal;
                app.details_order.reset();
            }
            return false;
    }
    return false;
}

void close_or_cancel(App& app) {
    // The trading check comes first, so the refusal is shown whichever list is focused.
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
    // With a known current account, the cursor starts on it, or on the first account when it is
    // not in the list. Without one, account_index keeps its earlier value.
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
