/*
 * Draws the configuration editor popup: a box up to 66 wide and 18 high, centred in the area and
 * filled from the editor state in `app.config_editor`. `editor_lines` builds every row in order:
 * the broker choice, then that broker's connection fields, then the account, live-trading choice,
 * debug-log path, reconnect settings and a closing help or message line. A text field shows a
 * cursor when `focus` equals its field index. Unfocused fields are padded to one width so the
 * hints after them line up. `draw_config_editor` renders only as many of these lines as the box's
 * inside holds.
 */
#include "tui/src/draw/config_editor_view.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "term/src/text.hpp"
#include "tui/src/app/app.hpp"
#include "tui/src/draw/popup.hpp"
#include "tui/src/text/text_field.hpp"

namespace pelbrook::tui {

namespace {

using term::Color;
using term::Span;
using Field = ConfigEditor;

// The width is clamped to the area in `draw_config_editor`; the height is clamped by `popup_rect`.
constexpr std::uint16_t editor_width = 66;
constexpr std::uint16_t editor_height = 18;
constexpr std::size_t field_width = 42;

Span hint(std::string text) { return Span(std::move(text), term::fg(Color::DarkGray)); }

// The focused field shows its text and a "▌" cursor with no padding. The others are padded with
// spaces to `field_width` characters by `char_count`: a 10-character URL gets 32 spaces, so the
// hint after it starts at the same column on every row. Text longer than `field_width` gets no
// padding.
Span text_field(const ConfigEditor& editor, int field, const std::string& text) {
    if (editor.focus == field) return Span(text + "▌", term::fg_on(Color::Black, Color::White).bold());
    const std::size_t count = char_count(text);
    return Span(text + std::string(field_width > count ? field_width - count : 0, ' '),
                term::fg(Color::White));
}

// The chosen value stays on Cyan whether or not its row has focus. The other value is White only
// while its row is focused and DarkGray otherwise, which is how a choice row shows its focus.
Span choice(const char* text, bool chosen, bool row_focused) {
    if (chosen) return Span(text, term::fg_on(Color::Black, Color::Cyan).bold());
    return Span(text, term::fg(row_focused ? Color::White : Color::DarkGray));
}

std::vector<term::Line> editor_lines(const ConfigEditor& editor) {
    const bool ibkr = editor.broker_type == BrokerType::Ibkr;
    const bool broker_focused = editor.focus == Field::broker_field;
    const bool live_focused = editor.focus == Field::allow_live_field;
    const bool reconnect_focused = editor.focus == Field::auto_reconnect_field;
    std::vector<term::Line> lines;
    lines.emplace_back();
    lines.push_back(term::Line{popup_label("  Broker    "), choice(" dxTrade ", !ibkr, broker_focused),
                               popup_label(" | "), choice(" IBKR ", ibkr, broker_focused),
                               popup_label("   ←→/Space:toggle")});
    lines.emplace_back();
    // Each branch adds three lines, the IBKR one ending with a blank, so the rows below sit at the
    // same height whichever broker is chosen.
    if (ibkr) {
        lines.push_back(
            term::Line{popup_label("  Gateway   "), text_field(editor, Field::gateway_field, editor.gateway)});
        lines.push_back(
            term::Line{popup_label("  Client ID "), text_field(editor, Field::client_id_field, editor.client_id)});
        lines.emplace_back();
    } else {
        lines.push_back(
            term::Line{popup_label("  URL       "), text_field(editor, Field::url_field, editor.base_url)});
        lines.push_back(
            term::Line{popup_label("  Username  "), text_field(editor, Field::username_field, editor.username)});
        // Never the secret itself: one "*" per byte.
        const std::string masked(editor.password.size(), '*');
        lines.push_back(term::Line{popup_label("  Password  "), text_field(editor, Field::password_field, masked)});
    }
    lines.emplace_back();
    lines.push_back(term::Line{popup_label("  Account   "),
                               text_field(editor, Field::account_field, editor.account), hint("  optional")});
    lines.push_back(term::Line{popup_label("  Allow live"), choice(" No  ", !editor.allow_live, live_focused),
                               popup_label(" | "), choice(" Yes ", editor.allow_live, live_focused)});
    lines.push_back(term::Line{popup_label("  Debug log "),
                               text_field(editor, Field::debug_log_field, editor.debug_log),
                               hint("  empty = off")});
    lines.emplace_back();
    lines.push_back(term::Line{popup_label("  Reconnect "),
                               choice(" No  ", !editor.auto_reconnect, reconnect_focused), popup_label(" | "),
                               choice(" Yes ", editor.auto_reconnect, reconnect_focused),
                               hint("   by itself when the link is lost")});
    lines.push_back(term::Line{popup_label("  Max wait  "),
                               text_field(editor, Field::reconnect_max_field, editor.reconnect_max_s),
                               hint("  seconds")});
    lines.emplace_back();
    // A pending message takes the place of the key help on the last line.
    if (editor.message.empty()) {
        lines.push_back(term::Line{popup_label("  Tab:next field   Enter:save   Esc:cancel")});
    } else {
        lines.push_back(term::Line{Span("  " + editor.message, term::fg(Color::White).bold())});
    }
    return lines;
}

}  // namespace

void draw_config_editor(term::Frame& frame, term::Rect area, const App& app) {
    const auto width = std::min(area.width, editor_width);
    const term::Rect inner = draw_popup_box(frame, popup_rect(width, editor_height, area), " Configuration ");
    const auto lines = editor_lines(app.config_editor);
    // When the area is shorter than `editor_height` the box shrinks with it, and rows past its
    // inside height are dropped, the help or message line first.
    for (std::uint16_t row = 0; row < inner.height && row < lines.size(); ++row) {
        lines[row].render(inner.row(row), frame.buffer());
    }
}

}  // namespace pelbrook::tui
