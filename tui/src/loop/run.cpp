#include "tui/src/loop/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tui/src/dialogs/order_entry.hpp"
#include "tui/src/draw/render.hpp"
#include "tui/src/draw/theme.hpp"
#include "tui/src/input/keys.hpp"
#include "tui/src/log/debug_log.hpp"
#include "tui/src/loop/frame_pacer.hpp"
#include "tui/src/loop/held_stderr.hpp"
#include "tui/src/loop/status_message.hpp"
#include "tui/src/loop/wake.hpp"
#include "tui/src/session/connect.hpp"
#include "tui/src/session/journal.hpp"
#include "tui/src/session/link.hpp"
#include "tui/src/trading/commands.hpp"
#include "tui/src/trading/selection.hpp"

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
    const auto now = std::chrono::steady_clock::now();
    for (auto& event : events) {
        if (const auto* link = std::get_if<event::ConnectionState>(&event)) {
            on_link_state(app, *link, now);
            continue;
        }
        if (const auto* orders = std::get_if<event::Orders>(&event)) {
            journal_orders(app, orders->account_id, orders->orders);
        }
        std::optional<std::string> priced;
        if (const auto* price = std::get_if<event::PriceUpdate>(&event)) {
            app.quote_seen[price->quote.symbol] = now;
            priced = price->quote.symbol;
        }
        // The previous account's orders must not reappear under the new one: the session map
        // would merge them back in at the next round.
        if (const auto* to = std::get_if<event::AccountSwitched>(&event);
            to && app.state.current_account_id() != to->account_id) {
            app.session_orders.clear();
            app.selected_order.reset();
        }
        app.state.apply(std::move(event));
        // The merged quote: a broker may send one side at a time.
        if (priced) {
            if (const auto quote = app.state.quotes.find(*priced); quote != app.state.quotes.end())
                app.price_history[*priced].add(quote->second, now);
        }
    }
}

void take_answers(App& app) {
    if (!app.worker) return;
    for (auto& completion : app.worker->take_finished()) completion(app);
}

void update_active_symbol(App& app) {
    auto candidate = selected_symbol(app);
    if (!candidate || candidate->empty() || candidate == app.active_symbol) return;
    debug_log("active symbol → {}", *candidate);
    app.active_symbol = std::move(candidate);
}

constexpr std::chrono::milliseconds journal_drain_limit{3500};

}  // namespace

void tick(App& app) {
    drive_reconnect(app, std::chrono::steady_clock::now());
    take_connect_result(app);
    drain_events(app);
    take_answers(app);
    if (app.order_logger) {
        if (auto problem = app.order_logger->take_problem()) app.status = std::move(*problem);
    }
    app.sync_session_orders();
    settle_outcomes(app, std::chrono::steady_clock::now());
    if (const std::size_t accounts = app.state.accounts.size(); accounts > 0) {
        app.account_index = std::min(app.account_index, accounts - 1);
    }
    update_active_symbol(app);
    keep_quotes_subscribed(app);
    if (app.mode == Mode::OrderEntry) follow_quote(app);
    place_selections(app);
    age_status(app, std::chrono::steady_clock::now());
}

term::IoResult<void> run_tui(App& app) {
    // Declared before the terminal so that held diagnostics are written after it is restored.
    HeldStderr held_stderr(STDOUT_FILENO);
    auto opened = term::Terminal::open(STDIN_FILENO, STDOUT_FILENO);
    if (!opened) return std::unexpected(opened.error());
    term::Terminal& terminal = **opened;
    const char* const no_color = std::getenv("NO_COLOR");
    const auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string_view(value ? value : "");
    };
    const term::ColorDepth depth = term::color_depth(env("TERM"), env("COLORTERM"));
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
            // The editor may have changed the theme.
            terminal.set_palette(palette_for(app.config.theme, no_color), depth);
            auto drawn = terminal.draw([&](term::Frame& frame) { render(frame, frame.area(), app); });
            if (!drawn) return std::unexpected(drawn.error());
            pacer.drawn(now, *drawn);
        }
        // News waiting for its frame needs no further wake-up until then; a broker's answer to
        // the trader's own request always wakes the loop.
        std::array<int, 2> fds{};
        std::size_t watched = 0;
        if (!pacer.pending()) fds[watched++] = wakeup_fd;
        const int answers_fd = app.worker ? app.worker->ready_fd() : -1;
        if (answers_fd >= 0) fds[watched++] = answers_fd;
        auto woke = terminal.wait(timeout_ms(pacer.due(), next_deadline(app), LoopClock::now()),
                                  std::span<const int>(fds.data(), watched));
        if (!woke) return std::unexpected(woke.error());
        const bool answered = std::find(woke->ready.begin(), woke->ready.end(), answers_fd) != woke->ready.end();
        if (!woke->ready.empty() && !answered) pacer.news(LoopClock::now());
        draw_now = woke->keys || woke->resized || woke->ready.empty() || answered;
        // One key per round, so that every key sees the state the last one left, as drawn.
        const auto key = terminal.next_key();
        if (!key || key->kind != term::KeyKind::Press) continue;
        if (dispatch_key(app, *key)) {
            // The journal gets a moment to write what it holds; what it cannot is reported.
            if (app.order_logger) {
                app.order_logger->shutdown();
                app.order_logger->wait_until_stopped(journal_drain_limit);
            }
            do_disconnect(app);
            return terminal.restore();
        }
    }
}

}  // namespace pelbrook::tui
