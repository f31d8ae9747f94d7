#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>
#include <chrono>

#include "core/src/broker.hpp"
#include "core/src/channel.hpp"
#include "core/src/config.hpp"
#include "core/src/error.hpp"
#include "core/src/state.hpp"
#include "core/src/types.hpp"
#include "term/src/table.hpp"
#include "tui/src/app/command.hpp"
#include "tui/src/app/config_editor_state.hpp"
#include "tui/src/app/mode.hpp"
#include "tui/src/app/order_entry_state.hpp"
#include "tui/src/app/price_history.hpp"
#include "tui/src/app/reconnect.hpp"
#include "tui/src/journal/order_logger.hpp"
#include "tui/src/keymap/hotkey_table.hpp"
#include "tui/src/keymap/key_table.hpp"
#include "tui/src/worker/broker_worker.hpp"

namespace pelbrook::tui {

using ConnectResult = Result<BrokerSession>;

// The function a connect attempt runs on its own thread, given its own copy of the
// configuration. The program uses the configured broker's connector; tests give their own.
using Connector = std::function<ConnectResult(const Config&)>;

// Every order seen during this connection, by order key.
using SessionOrders = std::map<std::string, Order>;

// The front end's application record, owned and used by the main thread only.
struct App {
    term::TableState positions_table;
    term::TableState orders_table;
    AppState state = AppState::new_state();
    std::optional<EventReceiver> event_rx;
    std::optional<Receiver<ConnectResult>> connect_rx;
    std::optional<OrderLogger> order_logger;
    Config config;
    // The file `config` was loaded from, where the editor saves it; empty means the default path.
    std::string config_path;
    std::string broker_name;
    OrderEntry order_entry;
    std::string status;
    ConfigEditor config_editor;
    std::optional<std::string> active_symbol;
    SessionOrders session_orders;
    std::uint64_t refresh_ms = 100;
    std::shared_ptr<BrokerHandle> handle;
    std::size_t account_index = 0;
    bool connecting = false;
    bool orders_focused = false;
    Mode mode = Mode::Normal;
    Connector connector;
    // The connection's broker requests; present exactly while `handle` is.
    std::unique_ptr<BrokerWorker> worker;
    // The selected rows, by identity: a position's `position_id`, an order's `order_key`.
    std::optional<std::string> selected_position;
    std::optional<std::string> selected_order;
    // The configured hotkeys, read once when the configuration is taken.
    std::vector<Hotkey> hotkeys;
    // The main screen's keys with the configuration's `[keys]` applied, once it is taken; until
    // then the screen's own keys work.
    std::optional<std::vector<MainKey>> main_keys;
    // The symbols whose quotes the connection streams as asked: all asked for, or on a broker
    // that streams one symbol at a time the last one. A new connection starts with none; a
    // quote of another symbol is an old one.
    std::set<std::string> quoted_symbols;
    // When each symbol's latest quote reached the terminal.
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> quote_seen;
    // The mid prices each symbol's quotes gave over the last minutes, for the sparkline.
    std::unordered_map<std::string, PriceHistory> price_history;
    // Requests whose outcome is being found out, and orders whose next state is reported.
    OutcomeChecks checks;
    // The action waiting for its one-key confirmation, and the mode to return to.
    std::optional<PendingConfirm> confirm;
    // The first line of the help overlay shown, and how many lines it showed last (a page).
    std::size_t help_scroll = 0;
    std::size_t help_page = 1;
    // How many rows each table showed last: a page for PgUp and PgDn.
    std::size_t positions_page = 1;
    std::size_t orders_page = 1;
    // The status message as the loop last saw it, and since when it shows: it goes after a while.
    std::string status_seen;
    std::chrono::steady_clock::time_point status_since;
    // The order the details popup shows, by key.
    std::optional<std::string> details_order;
    // The broker says its data is not current, or the connection is lost: what shows is stale.
    bool stale = false;
    // Why the link is stale or lost, in short words for the header.
    std::string link_reason;
    // Present while the terminal reconnects by itself after losing the connection.
    std::optional<Reconnect> reconnect;
    // Each order as last written to the journal, by account and order key: a reconnect's
    // snapshot repeats orders, and only changed ones get a new row.
    std::map<std::pair<std::string, std::string>, Order> journaled;

    App() = default;
    App(App&&) = default;
    App& operator=(App&&) = default;

    // Merges the state's orders into `session_orders`; entries are replaced, never removed.
    void sync_session_orders();
};

// `orderChainId` when present, else `orderId` (either may be empty text, which keys nothing).
std::optional<std::string> order_key(const Order& order);

}  // namespace pelbrook::tui
