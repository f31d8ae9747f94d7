#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tui/src/app/command.hpp"

namespace pelbrook::tui {

struct App;

// Sends the command through the connection's worker and says at once what is being sent;
// the answer comes back in words. Refused at once, with the reason, when not connected.
void execute(App& app, Command command);

// Carries out `command` now, or first asks for a confirmation (y/Enter to go, n/Esc to drop)
// when `ask` is true.
void execute_or_confirm(App& app, Command command, bool ask, std::string question);

// One key while a confirmation is open.
void confirm_key(App& app, char32_t key, bool enter, bool escape);

// Settles what the latest broker events tell: unanswered requests found (or given up on),
// watched orders that reached a final state, orders turning REJECTED.
void settle_outcomes(App& app, std::chrono::steady_clock::time_point now);

// Broker requests besides trading, through the worker: each reports on the status line.
void post_refresh(App& app);
void post_switch_account(App& app, std::string account_id);
void post_subscribe(App& app, std::vector<std::string> symbols);
void post_subscribe(App& app, std::string symbol);
// Asks for the quotes the screen shows and the connection has not been asked for yet: the
// active symbol's and every position's (their last price, value and P&L).
void keep_quotes_subscribed(App& app);

}  // namespace pelbrook::tui
