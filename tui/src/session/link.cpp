/*
 * Tracks the health of the broker link and paces reconnects. on_link_state turns link events into
 * the stale flag; on a lost link it drops the connection and creates the reconnect state.
 * schedule_reconnect then sets the next try time from the backoff, and drive_reconnect starts an
 * attempt once it is due. trading_refusal and data_stale read the same fields to gate trading and
 * mark the screen.
 */
#include "tui/src/session/link.hpp"

#include <utility>

#include <fmt/format.h>

#include "tui/src/app/app.hpp"
#include "tui/src/log/debug_log.hpp"
#include "tui/src/session/connect.hpp"

namespace pelbrook::tui {

namespace {

// The connection is gone but what it showed stays on screen, marked stale, until a new one
// brings the current figures.
void drop_connection(App& app) {
    app.worker.reset();
    if (auto handle = std::exchange(app.handle, nullptr)) handle->disconnect();
    app.event_rx.reset();
}

std::uint64_t seed_from(LinkClock::time_point now) {
    // The clock's tick count seeds the backoff.
    return static_cast<std::uint64_t>(now.time_since_epoch().count());
}

}  // namespace

void on_link_state(App& app, const event::ConnectionState& state, LinkClock::time_point now) {
    debug_log("link {}: {}", static_cast<int>(state.link), state.reason);
    switch (state.link) {
        case event::Link::Up:
            app.stale = false;
            app.link_reason.clear();
            // The broker forgot the subscriptions: the loop asks for them again.
            if (state.resubscribe) app.quoted_symbols.clear();
            return;
        case event::Link::Stale:
            app.stale = true;
            app.link_reason = state.reason;
            return;
        case event::Link::Down: break;
    }
    drop_connection(app);
    app.stale = true;
    app.link_reason = state.reason;
    app.status = fmt::format("Connection lost: {}", state.reason);
    if (!app.config.connection.auto_reconnect) return;
    // A new backoff is made every time the link goes down; with auto_reconnect off, no reconnect
    // is set up.
    app.reconnect.emplace(Reconnect{
        .backoff =
            ReconnectBackoff(std::chrono::seconds(app.config.connection.reconnect_max_s), seed_from(now)),
        .next_try = std::nullopt});
    schedule_reconnect(app, now);
}

void schedule_reconnect(App& app, LinkClock::time_point now) {
    if (!app.reconnect) return;
    // Each call takes the backoff's next delay.
    app.reconnect->next_try = now + app.reconnect->backoff.next();
}

void drive_reconnect(App& app, LinkClock::time_point now) {
    if (!app.reconnect || app.connecting || !app.reconnect->next_try || now < *app.reconnect->next_try)
        return;
    // Cleared so that one due time starts only one attempt; failures set the next time through
    // schedule_reconnect.
    app.reconnect->next_try.reset();
    start_connect(app);
}

std::optional<long> seconds_to_next_try(const App& app, LinkClock::time_point now) {
    if (!app.reconnect || !app.reconnect->next_try) return std::nullopt;
    // Rounded up: 2.1 s left reads as 3 s, and an overdue try reads as 0.
    const auto left = std::chrono::ceil<std::chrono::seconds>(*app.reconnect->next_try - now);
    return std::max<long>(0, static_cast<long>(left.count()));
}

std::optional<std::string> trading_refusal(const App& app, LinkClock::time_point now) {
    // Checked in this order: a fresh connection may trade, a stale one is paused, then come a
    // countdown, an attempt in flight and finally a prompt.
    if (app.handle && app.worker && !app.stale) return std::nullopt;
    if (app.handle && app.worker) return fmt::format("Data stale — trading paused: {}", app.link_reason);
    if (const auto seconds = seconds_to_next_try(app, now)) {
        return fmt::format("Not connected — reconnecting in {} s", *seconds);
    }
    if (app.connecting) return std::string("Not connected — connecting…");
    return std::string("Not connected — press c to connect");
}

// A pending reconnect counts as stale even before any Stale event.
bool data_stale(const App& app) { return app.stale || app.reconnect.has_value(); }

}  // namespace pelbrook::tui
