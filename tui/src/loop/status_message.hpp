#pragma once

#include <chrono>
#include <optional>

namespace pelbrook::tui {

struct App;

// How long a status message shows before it goes by itself.
inline constexpr std::chrono::seconds status_lifetime{10};

// Notes when the status message changed, and clears it once it has shown for `status_lifetime`.
// The same text set again while it shows keeps its first moment.
void age_status(App& app, std::chrono::steady_clock::time_point now);

// When the message on the status line goes; nothing while there is none.
std::optional<std::chrono::steady_clock::time_point> status_expiry(const App& app);

}  // namespace pelbrook::tui
