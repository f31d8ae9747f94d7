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

}  // namespace pelbrook::tui
