// The account switcher's keys. The switcher has no state of its own: it highlights
// `account_index` in the state's account list.
#include <fmt/format.h>

#include "tui/src/app.hpp"
#include "tui/src/config_editor.hpp"
#include "tui/src/commands.hpp"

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
    post_switch_account(app, account.id);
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
