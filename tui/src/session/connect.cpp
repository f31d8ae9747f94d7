/*
 * Runs a broker connect attempt off the main thread and installs its result. start_connect hands a
 * copy of the configuration to a detached thread and keeps the channel's receiving end in
 * connect_rx. take_connect_result polls that channel on each tick. On success it passes the
 * session to hand_over_session, which starts the streamer and the worker. Failures set the status
 * and call schedule_reconnect. do_disconnect tears all of this down and returns the App to its
 * unconnected state.
 */
#include "tui/src/session/connect.hpp"

#include <chrono>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/src/dxtrade/connector.hpp"
#include "core/src/ibkr/connector.hpp"
#include "tui/src/journal/order_logger.hpp"
#include "tui/src/log/debug_log.hpp"
#include "tui/src/session/journal.hpp"
#include "tui/src/session/link.hpp"

namespace pelbrook::tui {

namespace {

std::string_view broker_label(const Config& config) {
    return config.broker.broker_type == BrokerType::Ibkr ? "IBKR" : "dxTrade";
}

}  // namespace

ConnectResult connect_configured_broker(const Config& config) {
    if (config.broker.broker_type == BrokerType::Ibkr) return ibkr::connect(config);
    // Any broker type other than Ibkr goes to the dxTrade connector.
    return dxtrade::connect(config);
}

void start_connect(App& app) {
    app.connecting = true;
    // A copy is needed because the thread keeps it after this call returns, and a reconnect may
    // change its account.
    Config config = app.config;
    if (app.reconnect) {
        // A reconnect comes back to the account the trader was looking at.
        if (auto account = app.state.current_account_id()) config.account.id = std::move(account);
        app.status = fmt::format("Reconnecting to {} (attempt {})…", broker_label(app.config),
                                 app.reconnect->backoff.attempts());
    } else {
        app.status = fmt::format("Connecting to {}…", broker_label(app.config));
    }
    auto [sender, receiver] = channel<ConnectResult>();
    app.connect_rx.emplace(std::move(receiver));
    try {
        // The thread captures copies of the connector and the configuration and owns the sender,
        // so it touches nothing of the App.
        std::thread([connector = app.connector, config = std::move(config), sender = std::move(sender)] {
            // A connector that throws ends the attempt without an answer; the main loop then
            // reports the thread as dead instead of the process ending.
            try {
                sender.send(connector(config));
            } catch (...) {
            }
        }).detach();
    } catch (const std::system_error& error) {
        // std::thread throws system_error when it cannot start a thread. The attempt is undone
        // here and no reconnect is scheduled.
        app.connecting = false;
        app.connect_rx.reset();
        app.status = fmt::format("Connection failed: could not start the connect thread: {}", error.what());
    }
}

void take_connect_result(App& app) {
    if (!app.connect_rx) return;
    auto received = app.connect_rx->try_recv();
    switch (received.status) {
        case RecvStatus::Empty: return;
        case RecvStatus::Closed:
            app.status = "Connection thread died";
            app.connecting = false;
            app.connect_rx.reset();
            // This sets a retry time only while app.reconnect exists, as it does after
            // on_link_state saw the link go down.
            schedule_reconnect(app, std::chrono::steady_clock::now());
            return;
        case RecvStatus::Value: break;
    }
    ConnectResult result = std::move(*received.value);
    if (!result) {
        const std::string text = result.error().display();
        // A setting or a missing login is said plainly, without the error's kind in front.
        const bool plain = result.error().kind() == Error::Kind::Config;
        // A Config error shows just its message; any other kind shows display(), which also goes
        // to the debug log.
        app.status = fmt::format("Connection failed: {}", plain ? result.error().message() : text);
        app.connecting = false;
        app.connect_rx.reset();
        debug_log("connection failed: {}", text);
        schedule_reconnect(app, std::chrono::steady_clock::now());
        return;
    }
    hand_over_session(app, std::move(*result));
}

void hand_over_session(App& app, BrokerSession session) {
    app.broker_name = session.handle->broker_name();
    // The state is taken even when the streamer fails, so what the connection loaded stays on
    // screen.
    app.state = std::move(session.state);
    if (auto events = start_streamer(std::move(session.streamer))) {
        app.handle = std::move(session.handle);
        app.worker = std::make_unique<BrokerWorker>(app.handle);
        const auto now = std::chrono::steady_clock::now();
        // Quotes that came with the session count as seen now, so none of them shows an age
        // straight away.
        for (const auto& [symbol, quote] : app.state.quotes) app.quote_seen[symbol] = now;
        app.event_rx.emplace(std::move(*events));
        app.status = fmt::format("Connected to {}", app.broker_name);
        debug_log("connected to {}", app.broker_name);
        // A new connection has no subscriptions: the loop asks for the quotes on screen again.
        app.quoted_symbols.clear();
        app.reconnect.reset();
        app.stale = false;
        app.link_reason.clear();
    } else {
        // Without a stream, the session's handle is not stored and the status reports the failure;
        // a pending reconnect is rescheduled.
        const std::string text = events.error().display();
        app.status = fmt::format("Stream failed: {}", text);
        debug_log("stream failed: {}", text);
        schedule_reconnect(app, std::chrono::steady_clock::now());
    }
    app.connecting = false;
    app.connect_rx.reset();
    // The logger is started once and kept across reconnects. A failure to start is only logged,
    // and journal_orders then writes nothing.
    if (!app.order_logger) {
        if (auto logger = OrderLogger::start(default_journal_path())) {
            app.order_logger.emplace(std::move(*logger));
        } else {
            debug_log("order logger failed: {}", logger.error());
        }
    }
    // The orders the connection found are states seen like any later one.
    if (const auto account = app.state.current_account_id(); account && app.handle) {
        journal_first_sightings(app, *account, app.state.orders);
    }
}

void do_disconnect(App& app) {
    debug_log_line("disconnecting");
    app.worker.reset();
    // The worker, which was built on the handle, is released before the handle is disconnected.
    if (auto handle = std::exchange(app.handle, nullptr)) handle->disconnect();
    if (app.order_logger) {
        app.order_logger->shutdown();
        app.order_logger.reset();
    }
    app.event_rx.reset();
    app.connect_rx.reset();
    app.connecting = false;
    app.broker_name.clear();
    // app.journaled is not cleared here, so a later connection's first sightings skip orders
    // already written.
    app.state = AppState::new_state();
    app.session_orders.clear();
    app.positions_table = {};
    app.orders_table = {};
    app.order_entry = OrderEntry{};
    app.active_symbol.reset();
    app.selected_position.reset();
    app.selected_order.reset();
    app.quote_seen.clear();
    app.price_history.clear();
    app.checks = {};
    app.confirm.reset();
    app.details_order.reset();
    app.stale = false;
    app.link_reason.clear();
    app.reconnect.reset();
    app.mode = Mode::Normal;
    app.status = "Disconnected";
}

}  // namespace pelbrook::tui
