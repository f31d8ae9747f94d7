/*
 * Shared popup helpers and the account switcher built on them. A popup picks its rectangle with
 * `popup_rect`, blanks and borders it with `draw_popup_box`, and writes its lines into the inside
 * that call returns. `popup_label` gives labels and hints their common Gray.
 */
#include "tui/src/draw/popup.hpp"

#include <algorithm>
#include <cstddef>

#include <fmt/format.h>

#include "term/src/block.hpp"
#include "term/src/clear.hpp"
#include "term/src/text.hpp"
#include "tui/src/app/app.hpp"
#include "tui/src/text/format.hpp"

namespace pelbrook::tui {

term::Span popup_label(std::string text) { return term::Span(std::move(text), term::fg(term::Color::Gray)); }

// The spare space is split in half with integer division, so an odd remainder goes to the right
// and bottom. An 80-wide area and a 66-wide popup leave 14 spare, putting the popup 7 cells in. A
// popup larger than the area is clamped to the area's size.
term::Rect popup_rect(std::uint16_t width, std::uint16_t height, term::Rect area) {
    const auto spare_width = static_cast<std::uint16_t>(area.width > width ? area.width - width : 0);
    const auto spare_height = static_cast<std::uint16_t>(area.height > height ? area.height - height : 0);
    return term::Rect{static_cast<std::uint16_t>(area.x + spare_width / 2),
                      static_cast<std::uint16_t>(area.y + spare_height / 2), std::min(width, area.width),
                      std::min(height, area.height)};
}

term::Rect draw_popup_box(term::Frame& frame, term::Rect rect, std::string title) {
    const auto box = term::Block()
                         .borders(term::Borders::All)
                         .border_style(term::fg(term::Color::Cyan))
                         .title(term::Line(std::move(title)));
    // The area is cleared first so the screen underneath does not show through the popup's empty
    // cells.
    frame.render_widget(term::Clear{}, rect);
    frame.render_widget(box, rect);
    return box.inner(rect);
}

// The height is one line per account plus 4 for the borders, help and margin, capped at the area:
// 3 accounts give 7 rows.
void draw_account_switcher(term::Frame& frame, term::Rect area, const App& app) {
    const auto& accounts = app.state.accounts;
    const auto width = std::min<std::uint16_t>(area.width, 50);
    const auto wanted_height = std::min<std::size_t>(accounts.size() + 4, area.height);
    const auto rect = popup_rect(width, static_cast<std::uint16_t>(wanted_height), area);
    const term::Rect inner = draw_popup_box(frame, rect, " Switch Account ");
    if (inner.is_empty()) return;

    const auto& current = app.state.current_account;
    // The last inside line is the help; accounts take what is above it, without scrolling.
    const std::size_t fitting = std::min<std::size_t>(accounts.size(), inner.height - 1u);
    for (std::size_t i = 0; i < fitting; ++i) {
        const Account& account = accounts[i];
        const bool is_current = current && current->id == account.id;
        // If `account_index` falls past the fitting rows, no visible row is highlighted.
        const bool highlighted = i == app.account_index;
        term::Style style =
            highlighted ? term::fg_on(term::Color::Black, term::Color::Cyan) : term::fg(term::Color::White);
        if (is_current || highlighted) style = style.bold();
        // The current account is marked "● " and the others get two spaces, so the ids line up.
        const auto text = ::fmt::format("{}{} · {} · ", is_current ? "● " : "  ", account.id, account_label(account));
        const std::string badge = account_badge(account);
        // A live account is real money: it stands out, as in the header.
        const term::Style badge_style =
            badge == "LIVE" && !highlighted ? term::fg(term::Color::Red).bold() : term::Style{};
        term::Line({term::Span(text), term::Span(badge, badge_style)}, style)
            .render(inner.row(static_cast<std::uint16_t>(i)), frame.buffer());
    }
    term::Line(" ↑↓:select  Enter:switch  Esc:cancel", term::fg(term::Color::Gray))
        .render(inner.row(static_cast<std::uint16_t>(inner.height - 1)), frame.buffer());
}

}  // namespace pelbrook::tui
