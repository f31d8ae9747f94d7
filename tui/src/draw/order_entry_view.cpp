/*
 * Draws the order entry dialog: a box up to 86 wide, 4 cells narrower than the area, and 8 high.
 * It holds the symbol's quote, a blank row, the symbol, quantity and price fields, the side, type
 * and time-in-force choices with a SEND marker, and a message or key help. It only reads
 * `app.order_entry` and `app.state.quotes`, and changes nothing in the App. `put_line` drops rows
 * past the inside height, so on a short area the lower lines go first.
 */
#include "tui/src/draw/order_entry_view.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "term/src/text.hpp"
#include "tui/src/app/app.hpp"
#include "tui/src/draw/popup.hpp"
#include "tui/src/text/format.hpp"
#include "tui/src/text/text_field.hpp"
#include "tui/src/trading/pricing.hpp"

namespace pelbrook::tui {

namespace {

using term::Color;
using term::Span;

constexpr std::uint16_t dialog_width = 86;
constexpr std::uint16_t dialog_height = 8;


// With no symbol typed, shows a hint. With no quote entry for the symbol, shows "no quote yet".
// Otherwise bid, ask and last each appear only when their value tests true, formatted by
// `price_text` for that symbol, so a quote with only a last price shows just "Last".
term::Line quote_line(const App& app) {
    const OrderEntry& entry = app.order_entry;
    if (entry.symbol.empty()) return term::Line{popup_label("  type a symbol, then Tab to Qty")};
    term::Line line{Span("  "), Span(entry.symbol, term::fg(Color::Cyan).bold()), Span("  ")};
    const auto quote = app.state.quotes.find(entry.symbol);
    if (quote == app.state.quotes.end()) {
        line.push(popup_label("  no quote yet"));
        return line;
    }
    if (quote->second.bid) {
        line.push(popup_label("Bid ")).push(Span(price_text(app, entry.symbol, quote->second.bid), term::fg(Color::Green).bold()));
        line.push(Span("  "));
    }
    if (quote->second.ask) {
        line.push(popup_label("Ask ")).push(Span(price_text(app, entry.symbol, quote->second.ask), term::fg(Color::Red).bold()));
        line.push(Span("  "));
    }
    if (quote->second.last) {
        line.push(popup_label("Last ")).push(Span(price_text(app, entry.symbol, quote->second.last), term::fg(Color::White)));
    }
    return line;
}

// A text field: the focused one shows its text and the cursor; the others are padded so that
// the fields after them stay in place.
Span text_field(const std::string& text, bool focused, std::size_t width) {
    // The focused field drops trailing spaces before its cursor, so "12.5  " shows as "12.5▌" and
    // an all-space text shows the cursor alone. The focused field is not padded.
    if (focused) {
        const auto end = text.find_last_not_of(' ');
        std::string shown = end == std::string::npos ? std::string() : text.substr(0, end + 1);
        return Span(shown + "▌", term::fg_on(Color::Black, Color::White).bold());
    }
    // Unfocused fields are padded by character count: quantity "100" in a width of 8 gets 5
    // spaces.
    const std::size_t count = char_count(text);
    return Span(text + std::string(width > count ? width - count : 0, ' '), term::fg(Color::White));
}

// Field widths are 12, 8 and 10 characters, matching the padding in `text_field`.
term::Line fields_line(const OrderEntry& entry) {
    return term::Line{
        popup_label("  Symbol "), text_field(entry.symbol, entry.focus == OrderEntry::symbol_field, 12),
        popup_label("   Qty "),   text_field(entry.quantity, entry.focus == OrderEntry::quantity_field, 8),
        popup_label("   Price "), text_field(entry.price, entry.focus == OrderEntry::price_field, 10),
    };
}

// One value of a choice pair: the chosen one on its pair's colour, the other plain.
Span choice(const char* text, bool chosen, Color chosen_background, bool pair_focused) {
    // Each pair has its own colour for the chosen value: Green for BUY, Red for SELL, Yellow for
    // the order type and Blue for time in force.
    if (chosen) return Span(text, term::fg_on(Color::Black, chosen_background).bold());
    return Span(text, term::fg(pair_focused ? Color::White : Color::Gray));
}

// SEND is always drawn highlighted, whatever has focus.
term::Line choices_line(const OrderEntry& entry) {
    const bool buy = entry.side == OrderSide::Buy;
    const bool limit = entry.order_type == OrderKind::Limit;
    const bool day = entry.tif == TimeInForce::Day;
    const bool side_focused = entry.focus == OrderEntry::side_field;
    const bool type_focused = entry.focus == OrderEntry::order_type_field;
    const bool tif_focused = entry.focus == OrderEntry::tif_field;
    return term::Line{
        popup_label("  Side "),   choice(" BUY ", buy, Color::Green, side_focused),
        popup_label("|"),         choice(" SELL ", !buy, Color::Red, side_focused),
        popup_label("    Type "), choice(" LIMIT ", limit, Color::Yellow, type_focused),
        popup_label("|"),         choice(" MARKET ", !limit, Color::Yellow, type_focused),
        popup_label("    TIF "),  choice(" DAY ", day, Color::Blue, tif_focused),
        popup_label("|"),         choice(" GTC ", !day, Color::Blue, tif_focused),
        popup_label("    "),      Span(" SEND ", term::fg_on(Color::Black, Color::Cyan).bold()),
    };
}

// A pending message takes the place of the key help.
term::Line message_line(const OrderEntry& entry) {
    if (entry.message.empty())
        return term::Line{popup_label("  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back")};
    return term::Line{Span("  " + entry.message, term::fg(Color::White).bold())};
}

// Rows at or past the inside height are skipped rather than drawn outside the box.
void put_line(const term::Line& line, term::Rect inner, std::uint16_t row, term::Frame& frame) {
    if (row < inner.height) line.render(inner.row(row), frame.buffer());
}

}  // namespace

void draw_order_entry(term::Frame& frame, term::Rect area, const App& app) {
    // Two cells are left each side: an area 70 wide gives a 66-wide dialog, and an area narrower
    // than 4 gives width 0.
    const auto width =
        static_cast<std::uint16_t>(area.width < 4 ? 0 : std::min<int>(area.width - 4, dialog_width));
    const term::Rect inner = draw_popup_box(frame, popup_rect(width, dialog_height, area), " Order Entry ");
    // A box with no inside gets nothing drawn in it.
    if (inner.is_empty()) return;
    const OrderEntry& entry = app.order_entry;
    put_line(quote_line(app), inner, 0, frame);
    put_line(fields_line(entry), inner, 2, frame);
    put_line(choices_line(entry), inner, 3, frame);
    put_line(message_line(entry), inner, 4, frame);
}

}  // namespace pelbrook::tui
