// The account switcher's keys. The switcher has no state of its own: it highlights
// `account_index` in the state's account list.
#include <fmt/format.h>

#include "tui/src/app/app.hpp"
#include "tui/src/dialogs/config_editor.hpp"
#include "tui/src/trading/commands.hpp"

namespace pelbrook::tui {

namespace {

using term::Key;
using term::KeyCode;

// Does nothing without a connection handle or when `account_index` is past the end of the list.
void switch_to_highlighted(App& app) {
    const auto& accounts = app.state.accounts;
    if (!app.handle || app.account_index >= accounts.size()) return;
    // A copy: applying later events may replace the list.
    const Account account = accounts[app.account_index];
    // An account counts as live unless it reports paper money. With `allow_live` off, such an
    // account is refused and the switcher stays open, so another account can be picked.
    if (!app.config.account.allow_live && !account.paper_money.value_or(false)) {
        app.status =
            fmt::format("Blocked: {} is a live account (enable allow_live to trade live)", account.id);
        return;
    }
    // The switcher closes as soon as the switch request is posted.
    post_switch_account(app, account.id);
    app.mode = Mode::Normal;
}

}  // namespace

// Built once on the first call and reused; each entry pairs its keys with a help text and a
// handler for `dispatch_dialog_key`.
const std::vector<DialogKey>& account_switch_keys() {
    static const std::vector<DialogKey> keys = {
        {{{Key::Esc}, {KeyCode::character('q')}},
         "close",
         [](App& app, const term::KeyEvent&) { app.mode = Mode::Normal; }},
        {{{Key::Up}, {KeyCode::character('k')}},
         "previous account",
         [](App& app, const term::KeyEvent&) {
             const std::size_t accounts = app.state.accounts.size();
             // Up wraps from the first account to the last; with no accounts, the index is left as
             // it is.
             if (accounts > 0)
                 app.account_index = app.account_index == 0 ? accounts - 1 : app.account_index - 1;
         }},
        {{{Key::Down}, {KeyCode::character('j')}},
         "next account",
         [](App& app, const term::KeyEvent&) {
             const std::size_t accounts = app.state.accounts.size();
             // Down wraps back to 0: with 3 accounts, index 2 becomes 0.
             if (accounts > 0) app.account_index = (app.account_index + 1) % accounts;
         }},
        {{{Key::Enter}},
         "switch to the highlighted account",
         [](App& app, const term::KeyEvent&) { switch_to_highlighted(app); }},
    };
    return keys;
}

void account_switch_key(App& app, const term::KeyEvent& event) {
    dispatch_dialog_key(account_switch_keys(), app, event);
}

}  // namespace pelbrook::tui
