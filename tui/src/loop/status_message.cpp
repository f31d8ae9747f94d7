/*
 * Records when the status text last changed and clears it after status_lifetime; status_expiry
 * reports that moment only once age_status has seen the current text.
 */
#include "tui/src/loop/status_message.hpp"

#include "tui/src/app/app.hpp"

namespace pelbrook::tui {

void age_status(App& app, std::chrono::steady_clock::time_point now) {
    if (app.status != app.status_seen) {
        app.status_seen = app.status;
        app.status_since = now;
        return;
    }
    // Reached only when the text is unchanged since the last call, so repeating a message never
    // extends it.
    if (!app.status.empty() && now - app.status_since >= status_lifetime) {
        app.status.clear();
        app.status_seen.clear();
    }
}

std::optional<std::chrono::steady_clock::time_point> status_expiry(const App& app) {
    if (app.status.empty() || app.status != app.status_seen) return std::nullopt;
    return app.status_since + status_lifetime;
}

}  // namespace pelbrook::tui
