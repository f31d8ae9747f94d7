#pragma once

#include <cstdint>
#include <string>

#include "term/src/frame.hpp"
#include "term/src/rect.hpp"
#include "term/src/text.hpp"

namespace pelbrook::tui {

struct App;

// A dialog's label or hint, in the popups' quiet colour.
term::Span popup_label(std::string text);

// A `width` × `height` rectangle centred in `area`, never larger than it.
term::Rect popup_rect(std::uint16_t width, std::uint16_t height, term::Rect area);

// Blanks `rect` and draws the popup's Cyan box titled `title` over it; returns the inside.
term::Rect draw_popup_box(term::Frame& frame, term::Rect rect, std::string title);

// The one-key confirmation of a trading action.
void draw_confirmation(term::Frame& frame, term::Rect area, const App& app);

// What the broker said about the order in `details_order`.
void draw_order_details(term::Frame& frame, term::Rect area, const App& app);

// The account switcher: one line per account that fits, the highlighted one at `account_index`.
void draw_account_switcher(term::Frame& frame, term::Rect area, const App& app);

}  // namespace pelbrook::tui
