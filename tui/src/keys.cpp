#include "tui/src/keys.hpp"

#include <fmt/format.h>

#include "tui/src/app.hpp"
#include "tui/src/config_editor.hpp"
#include "tui/src/connect.hpp"
#include "tui/src/debug_log.hpp"
#include "tui/src/hotkeys.hpp"
#include "tui/src/order_entry.hpp"
#include "tui/src/order_range.hpp"
#include "tui/src/order_view.hpp"

namespace pelbrook::tui {

namespace {

using term::Key;
using term::KeyCode;

bool connected(const App& app) { return app.handle != nullptr; }

term::TableState& focused_table(App& app) {
    return app.orders_focused ? app.orders_table : app.positions_table;
}

std::size_t focused_rows(const App& app) {
    return app.orders_focused ? app.session_orders.size() : app.state.positions.size();
}

bool select_up(App& app) {
    const std::size_t rows = focused_rows(app);
    if (rows == 0) return false;
    auto& table = focused_table(app);
    const std::size_t current = table.selected.value_or(0);
    table.select(current == 0 ? rows - 1 : current - 1);
    return false;
}

bool select_down(App& app) {
    const std::size_t rows = focused_rows(app);
    if (rows == 0) return false;
    auto& table = focused_table(app);
    table.select((table.selected.value_or(0) + 1) % rows);
    return false;
}

bool switch_focus(App& app) {
    auto& receiving = app.orders_focused ? app.positions_table : app.orders_table;
    const std::size_t rows = app.orders_focused ? app.state.positions.size() : app.session_orders.size();
    if (!receiving.selected && rows > 0) receiving.select(0);
    app.orders_focused = !app.orders_focused;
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

bool connect_key(App& app) {
    if (!connected(app) && !app.connecting) {
        start_connect(app);
    } else {
        app.status = "Already connected — press d to disconnect";
    }
    return false;
}

bool disconnect_key(App& app) {
    if (!connected(app) && !app.connecting) {
        app.status = "Not connected";
    } else {
        do_disconnect(app);
    }
    return false;
}

bool refresh_key(App& app) {
    refresh(app);
    return false;
}

bool close_or_cancel_key(App& app) {
    close_or_cancel(app);
    return false;
}

bool quit_key(App&) { return true; }

struct NormalKey {
    KeyCode code;
    bool (*action)(App&);
};

// Matched on the key alone: Ctrl+c or Alt+c act as c, and an upper-case C is not c.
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
};

void close_selected_position(App& app) {
    const std::size_t row = app.positions_table.selected.value_or(0);
    if (row >= app.state.positions.size()) {
        app.status = "No position selected — use ↑↓ to select";
        return;
    }
    const Position& position = app.state.positions[row];
    std::string symbol;
    if (position.symbol) {
        symbol = *position.symbol;
    } else if (position.positionKey && position.positionKey->positionCode) {
        symbol = *position.positionKey->positionCode;
    }
    if (symbol.empty()) {
        app.status = "No symbol for position";
        return;
    }
    const auto answer = app.handle->close_position(position_code(position), symbol);
    app.status =
        answer ? fmt::format("Closing {}", symbol) : fmt::format("Close error: {}", answer.error().display());
}

void cancel_selected_order(App& app) {
    const auto orders = sorted_order_refs(app.session_orders);
    const std::size_t row = app.orders_table.selected.value_or(0);
    if (row >= orders.size()) {
        app.status = "No order selected — use ↑↓ to select";
        return;
    }
    const Order& order = *orders[row];
    if (is_finished(order)) {
        app.status = fmt::format("Order already {}", order.status.value_or(""));
        return;
    }
    const auto id = order_key(order);
    if (!id || id->empty()) {
        app.status = "No order ID";
        return;
    }
    const auto answer = app.handle->cancel_order(app.state.current_account_id().value_or(""), *id);
    app.status = answer ? fmt::format("Cancelling {}", *id)
                        : fmt::format("Cancel error: {}", answer.error().display());
}

}  // namespace

bool normal_key(App& app, const term::KeyEvent& event) {
    for (const auto& key : normal_keys) {
        if (key.code == event.code) return key.action(app);
    }
    if (!connected(app)) return false;
    if (const HotkeyBinding* binding = find_hotkey(app.config.hotkeys, event)) {
        // A copy: executing may not keep a pointer into the configuration.
        execute_hotkey(app, HotkeyBinding(*binding));
    }
    return false;
}

bool dispatch_key(App& app, const term::KeyEvent& event) {
    switch (app.mode) {
        case Mode::Normal: return normal_key(app, event);
        case Mode::OrderEntry: order_entry_key(app, event); return false;
        case Mode::AccountSwitch: account_switch_key(app, event); return false;
        case Mode::ConfigEditor: config_editor_key(app, event); return false;
    }
    return false;
}

void refresh(App& app) {
    if (!connected(app)) {
        app.status = "Not connected";
        return;
    }
    const std::string account = app.state.current_account_id().value_or("");
    auto positions = app.handle->get_positions();
    if (!positions) {
        app.status = fmt::format("Refresh error: {}", positions.error().display());
        return;
    }
    app.state.apply(event::Positions{account, std::move(*positions)});
    auto orders = app.handle->get_orders();
    if (!orders) {
        app.status = fmt::format("Refresh error: {}", orders.error().display());
        return;
    }
    if (app.order_logger) app.order_logger->log_orders(account, *orders);
    app.state.apply(event::Orders{account, std::move(*orders)});
    app.sync_session_orders();
    const auto [from_ms, to_ms] = today_order_range_ms();
    if (const auto history = app.handle->request_order_history(from_ms, to_ms); !history) {
        debug_log("request_order_history failed: {}", history.error().display());
    }
    app.status = "Refreshed";
}

void close_or_cancel(App& app) {
    if (!connected(app)) {
        app.status = "Not connected";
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
