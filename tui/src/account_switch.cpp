// The account switcher's keys. The switcher has no state of its own: it highlights
// `account_index` in the state's account list.
#include <fmt/format.h>

#include "tui/src/app.hpp"
#include "tui/src/config_editor.hpp"
#include "tui/src/debug_log.hpp"
#include "tui/src/order_range.hpp"

namespace pelbrook::tui {

namespace {

using term::Key;
using term::KeyCode;

void switch_to_highlighted(App& app) {
    const auto& accounts = app.state.accounts;
    if (!app.handle || app.account_index >= accounts.size()) return;
    // A copy: applying later events may replace the list.
    const Account account = accounts[app.account_index];
    if (!app.config.account.allow_live && !account.paper_money.value_or(false)) {
        app.status =
            fmt::format("Blocked: {} is a live account (enable allow_live to trade live)", account.id);
        return;
    }
    if (auto switched = app.handle->switch_account(account.id); !switched) {
        app.status = fmt::format("Switch error: {}", switched.error().display());
    } else {
        // The previous account's orders must not reappear under the new one: the state keeps
        // them until the connector reports the switch, and the session map would merge them
        // back in at the next round.
        app.session_orders.clear();
        app.state.orders.clear();
        app.status = fmt::format("Switching to {}", account.id);
        const auto [from_ms, to_ms] = today_order_range_ms();
        if (auto history = app.handle->request_order_history(from_ms, to_ms); !history) {
            debug_log("request_order_history after switch failed: {}", history.error().display());
        }
    }
    app.mode = Mode::Normal;
}

}  // namespace

void account_switch_key(App& app, const term::KeyEvent& event) {
    const std::size_t accounts = app.state.accounts.size();
    if (event.code == Key::Esc || event.code == KeyCode::character('q')) {
        app.mode = Mode::Normal;
    } else if (event.code == Key::Up || event.code == KeyCode::character('k')) {
        if (accounts > 0) app.account_index = app.account_index == 0 ? accounts - 1 : app.account_index - 1;
    } else if (event.code == Key::Down || event.code == KeyCode::character('j')) {
        if (accounts > 0) app.account_index = (app.account_index + 1) % accounts;
    } else if (event.code == Key::Enter) {
        switch_to_highlighted(app);
    }
}

}  // namespace pelbrook::tui
