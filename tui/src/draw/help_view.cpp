/*
 * Builds and draws the help overlay that lists the keys of every screen. `help_sections` gathers
 * one section per screen from the key tables, plus the configured hotkeys. `draw_help` sizes a
 * column from the widest key label (capped at 20) and the widest line, then tries to place whole
 * sections per column. If they do not fit, the sections are flattened into lines and a window of
 * them, starting at `help_scroll`, flows down the columns. The draw writes the clamped
 * `help_scroll` and the lines per column (`help_page`) back into the App. The last inside row
 * always holds the footer with the close keys and, when scrolled, the range shown.
 */
#include "tui/src/draw/help_view.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "term/src/text.hpp"
#include "term/src/unicode.hpp"
#include "tui/src/app/app.hpp"
#include "tui/src/dialogs/config_editor.hpp"
#include "tui/src/dialogs/order_entry.hpp"
#include "tui/src/draw/popup.hpp"
#include "tui/src/input/keys.hpp"

namespace pelbrook::tui {

namespace {

using term::Color;
using term::Span;

constexpr std::size_t column_gap = 3;
constexpr std::size_t widest_key_column = 20;

// A command's bound keys are joined by single spaces, in the order `key.keys` lists them; rows
// follow the order of `current_main_keys`.
std::vector<KeyHelp> main_key_help(const App& app) {
    std::vector<KeyHelp> rows;
    for (const auto& key : current_main_keys(app)) {
        std::string labels;
        for (const auto& bound : key.keys) {
            if (!labels.empty()) labels += ' ';
            labels += key_label(bound);
        }
        // Unbound in the configuration: listed, so the command can be found and bound again.
        if (labels.empty()) labels = "—";
        rows.push_back(KeyHelp{std::move(labels), std::string(key.what)});
    }
    return rows;
}

// One row per configured hotkey. An empty list still yields a "none configured" row, so the
// section never shows a bare title.
std::vector<KeyHelp> hotkey_help(const App& app) {
    std::vector<KeyHelp> rows;
    for (const auto& hotkey : app.hotkeys)
        rows.push_back(KeyHelp{hotkey_name(hotkey.key), hotkey_words(hotkey)});
    if (rows.empty()) rows.push_back(KeyHelp{"", "none configured"});
    return rows;
}

// One line of the overlay: a section title, a key and what it does, or a blank between sections.
struct HelpLine {
    std::string title;
    // Points into a section's `rows`, so the sections must outlive every HelpLine built from them.
    // Null marks a title line, or a blank separator when `title` is empty too.
    const KeyHelp* row = nullptr;
};

// A blank line goes between sections but not before the first, so the flat list and the by-section
// columns space their sections alike.
std::vector<HelpLine> flat_lines(const std::vector<KeyHelpSection>& sections) {
    std::vector<HelpLine> lines;
    for (const auto& section : sections) {
        if (!lines.empty()) lines.push_back(HelpLine{});
        lines.push_back(HelpLine{section.title});
        for (const auto& row : section.rows) lines.push_back(HelpLine{{}, &row});
    }
    return lines;
}

// Labels wider than the cap are not cut; `rendered` gives them no padding and their description
// moves right.
std::size_t key_column_width(const std::vector<KeyHelpSection>& sections) {
    std::size_t widest = 0;
    for (const auto& section : sections) {
        for (const auto& row : section.rows) widest = std::max(widest, term::display_width(row.keys));
    }
    return std::min(widest, widest_key_column);
}

// A row's width is a 2-cell indent, the key column, a 2-cell gap and the description: key width 12
// with a 30-cell description gives 46. Titles count at their own width.
std::size_t line_width(const std::vector<KeyHelpSection>& sections, std::size_t key_width) {
    std::size_t widest = 0;
    for (const auto& section : sections) {
        widest = std::max(widest, term::display_width(section.title));
        for (const auto& row : section.rows)
            widest = std::max(widest, 2 + key_width + 2 + term::display_width(row.what));
    }
    return widest;
}

// Whole sections per column, a section moving on to the next column when it does not fit in
// what is left of this one; nothing when they do not all fit.
std::optional<std::vector<std::vector<HelpLine>>> columns_by_section(
    const std::vector<KeyHelpSection>& sections, std::size_t columns, std::size_t height) {
    // Starts with one empty column. A section needs its rows plus a title line, and one more for
    // the blank separator when the column already has lines. With height 10, a column holding 7
    // lines and a 2-row section need 7 + 4 = 11 > 10, so the section opens a new column. Placement
    // fails when the columns run out or one section alone is taller than `height`.
    std::vector<std::vector<HelpLine>> placed(1);
    for (const auto& section : sections) {
        const std::size_t needed = section.rows.size() + 1;
        auto* column = &placed.back();
        const std::size_t with_gap = column->empty() ? needed : needed + 1;
        if (column->size() + with_gap > height) {
            if (placed.size() == columns || needed > height) return std::nullopt;
            // `emplace_back` can move the vector's elements, so `column` is re-pointed at the new
            // back and the old pointer is not used again.
            column = &placed.emplace_back();
        }
        if (!column->empty()) column->push_back(HelpLine{});
        column->push_back(HelpLine{section.title});
        for (const auto& row : section.rows) column->push_back(HelpLine{{}, &row});
    }
    return placed;
}

// A title line renders alone in bold Yellow; a blank line renders as an empty title.
term::Line rendered(const HelpLine& line, std::size_t key_width) {
    if (!line.row) return term::Line{Span(line.title, term::fg(Color::Yellow).bold())};
    const std::size_t keys_width = term::display_width(line.row->keys);
    // Pads the key label to `key_width` so descriptions line up; a label already at or past that
    // width gets none.
    const std::string pad(keys_width < key_width ? key_width - keys_width : 0, ' ');
    return term::Line{Span("  "), Span(line.row->keys + pad, term::fg(Color::Cyan)),
                      Span("  " + line.row->what, term::fg(Color::White))};
}

std::string footer_text(std::size_t first, std::size_t shown, std::size_t total) {
    std::string close;
    for (const auto& key : help_keys().front().keys) {
        if (!close.empty()) close += '/';
        close += key_label(key);
    }
    std::string text = fmt::format(" {}:close", close);
    if (shown < total)
        text += fmt::format("  ↑↓ PgUp PgDn:scroll  lines {}–{} of {}", first + 1, first + shown, total);
    return text;
}

}  // namespace

// The order here is the order the sections appear on screen.
std::vector<KeyHelpSection> help_sections(const App& app) {
    return {
        {"Main screen", main_key_help(app)},
        {"Hotkeys (trade the active symbol)", hotkey_help(app)},
        {"Order dialog", dialog_key_help(order_entry_keys())},
        {"Confirmation", dialog_key_help(confirm_keys())},
        {"Account switcher", dialog_key_help(account_switch_keys())},
        {"Configuration editor", dialog_key_help(config_editor_keys())},
        {"Order details", dialog_key_help(order_details_keys())},
        {"Help", dialog_key_help(help_keys())},
    };
}

void draw_help(term::Frame& frame, term::Rect area, App& app) {
    // Above 40 cells, two are taken off so the centred box leaves one cell each side; smaller
    // sizes use the whole area.
    const auto margin = [](std::uint16_t size) {
        return static_cast<std::uint16_t>(size > 40 ? size - 2 : size);
    };
    const term::Rect inner =
        draw_popup_box(frame, popup_rect(margin(area.width), margin(area.height), area), " Help ");
    // At least one row of content is needed besides the footer.
    if (inner.height < 2 || inner.width == 0) return;
    const auto sections = help_sections(app);
    const std::size_t key_width = key_column_width(sections);
    const std::size_t column_width = std::min<std::size_t>(line_width(sections, key_width), inner.width);
    // Only the spaces between columns need a gap, hence the extra gap added to the width: an
    // inside 100 wide with 46-wide columns gives 103 / 49 = 2 columns.
    const std::size_t columns =
        std::max<std::size_t>(1, (inner.width + column_gap) / (column_width + column_gap));
    // The last inside row is kept for the footer.
    const std::size_t height = inner.height - 1u;

    std::vector<std::vector<HelpLine>> placed;
    const auto lines = flat_lines(sections);
    std::size_t first = 0;
    std::size_t shown = lines.size();
    // When every section fits, scrolling is reset and the footer shows no range, since `shown`
    // equals the total.
    if (auto by_section = columns_by_section(sections, columns, height)) {
        placed = std::move(*by_section);
        app.help_scroll = 0;
    } else {
        // Too much for the screen: the lines flow down the columns from the scroll position.
        const std::size_t room = height * columns;
        first = lines.size() > room ? std::min(app.help_scroll, lines.size() - room) : 0;
        shown = std::min(room, lines.size());
        app.help_scroll = first;
        for (std::size_t i = first; i < first + shown; ++i) {
            // A new column starts every `height` lines of the window.
            if ((i - first) % height == 0) placed.emplace_back();
            placed.back().push_back(lines[i]);
        }
    }
    // One column's height is the page the scroll keys move by.
    app.help_page = height;
    for (std::size_t c = 0; c < placed.size(); ++c) {
        // Columns step right by width plus gap; each is cut at the inside's right edge.
        const auto x = static_cast<std::uint16_t>(inner.x + c * (column_width + column_gap));
        const term::Rect column{
            x, inner.y, static_cast<std::uint16_t>(std::min<std::size_t>(column_width, inner.right() - x)),
            static_cast<std::uint16_t>(height)};
        for (std::size_t r = 0; r < placed[c].size(); ++r) {
            rendered(placed[c][r], key_width)
                .render(column.row(static_cast<std::uint16_t>(r)), frame.buffer());
        }
    }
    // The footer is drawn last, on the inside's bottom row, below every column.
    term::Line{Span(footer_text(first, shown, lines.size()), term::fg(Color::Gray))}.render(
        inner.row(static_cast<std::uint16_t>(inner.height - 1)), frame.buffer());
}

}  // namespace pelbrook::tui
