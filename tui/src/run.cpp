/*
 * Runs the terminal front end's main loop. Each round, tick takes in what arrived since the last
 * one (a due reconnect, the connect result, broker events and worker answers) and brings the
 * selections and active symbol up to date. run_tui then draws a frame and waits for one key. A key
 * that dispatch_key reports as quitting disconnects and restores the terminal.
 */
#include "tui/src/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "tui/src/connect.hpp"
#include "tui/src/debug_log.hpp"
#include "tui/src/held_stderr.hpp"
#include "tui/src/journal.hpp"
#include "tui/src/link.hpp"
#include "tui/src/keys.hpp"
#include "tui/src/commands.hpp"
#include "tui/src/order_entry.hpp"
#include "tui/src/selection.hpp"
#include "tui/src/render.hpp"

namespace pelbrook::tui {

namespace {

void drain_events(App& app) {
    if (!app.event_rx) return;
    // Every waiting event is drained before any is applied, and the whole batch shares one
    // timestamp.
    std::vector<BrokerEvent> events;
    for (;;) {
        auto received = app.event_rx->try_recv();
        if (received.status != RecvStatus::Value) break;
        events.push_back(std::move(*received.value));
    }
    const auto now = std::chrono::steady_clock::now();
    for (auto& event : events) {
        if (const auto* link = std::get_if<event::ConnectionState>(&event)) {
            // Link changes go to on_link_state and are not applied to the state.
            on_link_state(app, *link, now);
            continue;
        }
        if (const auto* orders = std::get_if<event::Orders>(&event)) {
            // Orders reach the journal before the state applies them.
            journal_orders(app, orders->account_id, orders->orders);
        }
        if (const auto* price = std::get_if<event::PriceUpdate>(&event)) app.quote_seen[price->quote.symbol] = now;
        app.state.apply(std::move(event));
    }
}

void take_answers(App& app) {
    if (!app.worker) return;
    // Finished worker jobs run their completions here, on the loop's thread, against the App.
    for (auto& completion : app.worker->take_finished()) completion(app);
}

void update_active_symbol(App& app) {
    auto candidate = selected_symbol(app);
    // With nothing selected, or the same symbol as before, the active symbol and its subscription
    // stay as they are.
    if (!candidate || candidate == app.active_symbol) return;
    debug_log("active symbol → {}", *candidate);
    post_subscribe(app, *candidate);
    app.active_symbol = std::move(candidate);
}

int poll_timeout_ms(std::uint64_t refresh_ms) {
    // The poll takes an int, so a large refresh_ms is capped at INT_MAX milliseconds.
    return static_cast<int>(std::min<std::uint64_t>(refresh_ms, INT_MAX));
}

}  // namespace

void tick(App& app) {
    drive_reconnect(app, std::chrono::steady_clock::now());
    take_connect_result(app);
    drain_events(app);
    take_answers(app);
    app.sync_session_orders();
    settle_outcomes(app, std::chrono::steady_clock::now());
    if (const std::size_t accounts = app.state.accounts.size(); accounts > 0) {
        // Keeps the index in range when the account list shrinks; with no accounts it is left as
        // it is.
        app.account_index = std::min(app.account_index, accounts - 1);
    }
    update_active_symbol(app);
    if (app.mode == Mode::OrderEntry) follow_quote(app);
    place_selections(app);
}

term::IoResult<void> run_tui(App& app) {
    // Declared before the terminal so that held diagnostics are written after it is restored.
    HeldStderr held_stderr(STDOUT_FILENO);
    auto opened = term::Terminal::open(STDIN_FILENO, STDOUT_FILENO);
    if (!opened) return std::unexpected(opened.error());
    term::Terminal& terminal = **opened;
    for (;;) {
        tick(app);
        auto drawn = terminal.draw([&](term::Frame& frame) { render(frame, frame.area(), app); });
        if (!drawn) return drawn;
        auto key = terminal.poll_key(poll_timeout_ms(app.refresh_ms));
        if (!key) return std::unexpected(key.error());
        // A timeout or a key event that is not a press simply starts the next round.
        if (!*key || (*key)->kind != term::KeyKind::Press) continue;
        if (dispatch_key(app, **key)) {
            do_disconnect(app);
            return terminal.restore();
        }
    }
}

}  // namespace pelbrook::tui
