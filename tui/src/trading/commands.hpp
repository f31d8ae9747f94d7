#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/src/order_request.hpp"
#include "core/src/types.hpp"
#include "tui/src/app/mode.hpp"

namespace pelbrook::tui {

struct App;

// Trading actions as values: keys and dialogs build them, `execute` carries them out.
struct PlaceOrder {
    OrderRequest request;
    // How the status line introduces it: "Buy", "Sell", "Close ½", "Close".
    std::string origin;
    // The order dialog sent it: its answer goes to the dialog as well.
    bool from_dialog = false;

    bool operator==(const PlaceOrder&) const = default;
};
struct CancelOrder {
    std::string account_id;
    std::string order_key;

    bool operator==(const CancelOrder&) const = default;
};
// The position as shown when the trader asked.
struct ClosePosition {
    Position position;
    std::string symbol;

    bool operator==(const ClosePosition&) const = default;
};
using Command = std::variant<PlaceOrder, CancelOrder, ClosePosition>;

// An action waiting for its one-key confirmation.
struct PendingConfirm {
    std::string question;
    Command command;
    Mode return_to = Mode::Normal;
};

// A request that got no answer, while the terminal finds out from the broker what happened.
struct OutcomeCheck {
    Command command;
    // "BUY 1 AAPL LMT 189.60", "close AAPL", "cancel 1001".
    std::string what;
    // The orders the session knew when the request went out: a new one matching it is its fate.
    std::set<std::string> known_orders;
    // The position's quantity when a close went out.
    std::optional<double> quantity_before;
    std::chrono::steady_clock::time_point deadline;
};

struct OutcomeChecks {
    std::vector<OutcomeCheck> pending;
    // Orders whose next final state goes on the status line: order id → where it came from.
    std::map<std::string, std::string> watched;
    // Each session order's last status seen, to notice an order turning REJECTED.
    std::map<std::string, std::string> last_status;
};

// How long the terminal looks for the fate of an unanswered request before saying it found none.
inline constexpr std::chrono::seconds outcome_check_time{10};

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
