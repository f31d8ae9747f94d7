// The status line: the message of the moment, then the hints of the keys that work now. When the
// line is short, hints go least useful first; help and quit always stay, and the message is cut
// before they would be.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/diagnostics.hpp"
#include "term/src/unicode.hpp"
#include "tui/src/app/app.hpp"
#include "tui/src/draw/render_parts.hpp"
#include "tui/src/input/keys.hpp"

namespace pelbrook::tui {

namespace {

using term::Color;
using term::Span;
using Shown = MainKey::Shown;

struct Hint {
    std::string keys;
    std::string_view word;
    int rank = 0;

    std::string text() const { return word.empty() ? keys : fmt::format("{}:{}", keys, word); }
};

constexpr int connecting_rank = 3;
constexpr std::size_t hint_gap = 2;

bool offered(Shown shown, const App& app) {
    switch (shown) {
        case Shown::Never: return false;
        case Shown::Connected: return app.handle && !app.connecting;
        case Shown::Disconnected: return !app.handle && !app.connecting;
        case Shown::Idle: return !app.connecting;
        case Shown::Always: return true;
    }
    return false;
}

std::vector<Hint> hints_now(const App& app) {
    std::vector<Hint> hints;
    if (app.connecting) hints.push_back(Hint{"connecting…", {}, connecting_rank});
    for (const auto& key : current_main_keys(app)) {
        if (key.hint.empty() || key.keys.empty() || !offered(key.shown, app)) continue;
        const std::string label = key_label(key.keys.front());
        if (!hints.empty() && hints.back().word == key.hint) {
            hints.back().keys += label;
        } else {
            hints.push_back(Hint{label, key.hint, key.rank});
        }
    }
    return hints;
}

std::size_t hints_width(const std::vector<Hint>& hints) {
    std::size_t width = 0;
    for (const auto& hint : hints) width += term::display_width(hint.text());
    return width + (hints.empty() ? 0 : hint_gap * (hints.size() - 1));
}

// Drops the hint of the highest rank (the later of equals) while the line is too wide.
void drop_until_fits(std::vector<Hint>& hints, std::size_t room) {
    while (hints_width(hints) > room) {
        auto least = hints.end();
        for (auto it = hints.begin(); it != hints.end(); ++it) {
            if (it->rank > 0 && (least == hints.end() || it->rank >= least->rank)) least = it;
        }
        if (least == hints.end()) return;
        hints.erase(least);
    }
}

// The text cut to `width` columns, ending in "…" when cut.
std::string fitted(const std::string& text, std::size_t width) {
    if (term::display_width(text) <= width) return text;
    if (width == 0) return {};
    std::string out;
    std::size_t used = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const auto c = term::decode_utf8(text, pos);
        const int cell = c ? std::max(term::char_width(*c), 0) : 1;
        if (used + static_cast<std::size_t>(cell) + 1 > width) break;
        out.append(text, start, pos - start);
        used += static_cast<std::size_t>(cell);
    }
    return out + "…";
}

std::string joined(const std::vector<Hint>& hints) {
    std::string text;
    for (const auto& hint : hints) {
        if (!text.empty()) text += std::string(hint_gap, ' ');
        text += hint.text();
    }
    return text;
}

}  // namespace

term::Line status_line(const App& app, std::uint16_t width) {
    std::vector<Hint> hints = hints_now(app);
    const term::Style hint_style = term::fg(Color::Gray);
    if (app.status.empty()) {
        drop_until_fits(hints, width > 1 ? width - 1u : 0u);
        return term::Line{Span(" " + joined(hints), hint_style)};
    }
    const std::string message = printable(app.status);
    // " message " + "  " + hints: while a message shows it goes before the hints that can go.
    constexpr std::size_t message_frame = 4;
    const std::size_t needed = message_frame + term::display_width(message);
    drop_until_fits(hints, width > needed ? width - needed : 0);
    const std::size_t used = hints_width(hints) + message_frame;
    return term::Line{Span(fmt::format(" {} ", fitted(message, width > used ? width - used : 0)),
                           term::fg_on(Color::White, Color::DarkGray)),
                      Span("  " + joined(hints), hint_style)};
}

}  // namespace pelbrook::tui
