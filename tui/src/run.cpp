#include "tui/src/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tui/src/connect.hpp"
#include "tui/src/debug_log.hpp"
#include "tui/src/frame_pacer.hpp"
#include "tui/src/held_stderr.hpp"
#include "tui/src/keys.hpp"
#include "tui/src/order_view.hpp"
#include "tui/src/render.hpp"
#include "tui/src/wake.hpp"

namespace pelbrook::tui {

namespace {

void drain_events(App& app) {
    if (!app.event_rx) return;
    std::vector<BrokerEvent> events;
    for (;;) {
        auto received = app.event_rx->try_recv();
        if (received.status != RecvStatus::Value) break;
        events.push_back(std::move(*received.value));
    }
    for (auto& event : events) {
        if (const auto* orders = std::get_if<event::Orders>(&event); orders && app.order_logger) {
            app.order_logger->log_orders(orders->account_id, orders->orders);
        }
        app.state.apply(std::move(event));
    }
}

void clamp_selection(term::TableState& table, std::size_t rows) {
    if (!table.selected || *table.selected < rows) return;
    table.select(rows > 0 ? std::optional<std::size_t>(rows - 1) : std::nullopt);
}

void keep_selections_valid(App& app) {
    clamp_selection(app.positions_table, app.state.positions.size());
    clamp_selection(app.orders_table, app.session_orders.size());
    const std::size_t accounts = app.state.accounts.size();
    if (accounts > 0) app.account_index = std::min(app.account_index, accounts - 1);
}

std::optional<std::string> symbol_candidate(const App& app) {
    if (app.orders_focused) {
        if (!app.orders_table.selected) return std::nullopt;
        const auto orders = sorted_order_refs(app.session_orders);
        const std::size_t row = *app.orders_table.selected;
        return row < orders.size() ? orders[row]->instrument : std::nullopt;
    }
    if (!app.positions_table.selected) return std::nullopt;
    const std::size_t row = *app.positions_table.selected;
    return row < app.state.positions.size() ? app.state.positions[row].symbol : std::nullopt;
}

void update_active_symbol(App& app) {
    auto candidate = symbol_candidate(app);
    if (!candidate || candidate == app.active_symbol) return;
    debug_log("active symbol → {}", *candidate);
    // The answer does not matter: a symbol without quotes shows "no quote".
    if (app.handle) (void)app.handle->subscribe_quotes({*candidate});
    app.active_symbol = std::move(candidate);
}

}  // namespace

void tick(App& app) {
    take_connect_result(app);
    drain_events(app);
    app.sync_session_orders();
    keep_selections_valid(app);
    update_active_symbol(app);
}

term::IoResult<void> run_tui(App& app) {
    // Declared before the terminal so that held diagnostics are written after it is restored.
    HeldStderr held_stderr(STDOUT_FILENO);
    auto opened = term::Terminal::open(STDIN_FILENO, STDOUT_FILENO);
    if (!opened) return std::unexpected(opened.error());
    term::Terminal& terminal = **opened;
    auto wakeup = Wakeup::create();
    if (!wakeup) return std::unexpected(wakeup.error().display());
    const int wakeup_fd = (*wakeup)->fd();
    FramePacer pacer(std::chrono::milliseconds(app.refresh_ms));
    // Keys, resizes and the passing of time draw at once; broker news at the pacer's pace.
    bool draw_now = true;
    for (;;) {
        const auto now = LoopClock::now();
        const auto due = pacer.due();
        if (draw_now || (due && *due <= now)) {
            (*wakeup)->clear();
            tick(app);
            listen(app, *wakeup);
            auto drawn = terminal.draw([&](term::Frame& frame) { render(frame, frame.area(), app); });
            if (!drawn) return drawn;
            pacer.drawn(now);
        }
        // News waiting for its frame needs no further wake-up until then.
        const auto news = pacer.pending() ? std::span<const int>() : std::span<const int>(&wakeup_fd, 1);
        auto woke = terminal.wait(timeout_ms(pacer.due(), next_deadline(app), LoopClock::now()), news);
        if (!woke) return std::unexpected(woke.error());
        if (!woke->ready.empty()) pacer.news();
        draw_now = woke->keys || woke->resized || woke->ready.empty();
        // One key per round, so that every key sees the state the last one left, as drawn.
        const auto key = terminal.next_key();
        if (!key || key->kind != term::KeyKind::Press) continue;
        if (dispatch_key(app, *key)) {
            do_disconnect(app);
            return terminal.restore();
        }
    }
}

}  // namespace pelbrook::tui
