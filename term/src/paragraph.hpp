#pragma once

#include <optional>
#include <utility>

#include "term/src/block.hpp"
#include "term/src/rect.hpp"
#include "term/src/style.hpp"
#include "term/src/text.hpp"

namespace term {

class Buffer;

// Lines of text in an area, optionally inside a block. Without wrapping every line takes one row
// and is cut at the right edge; with wrapping long lines continue on the next rows, broken after
// spaces where possible (a word longer than the row is broken anywhere). Lines past the bottom are
// not drawn.
//   Paragraph(Text{line1, line2}).block(Block().borders(Borders::All))
class Paragraph {
public:
    explicit Paragraph(Text text) : text_(std::move(text)) {}

    Paragraph& block(Block b) & { return block_ = std::move(b), *this; }
    Paragraph&& block(Block b) && { return block_ = std::move(b), std::move(*this); }
    Paragraph& style(Style s) & { return style_ = s, *this; }
    Paragraph&& style(Style s) && { return style_ = s, std::move(*this); }
    Paragraph& alignment(Alignment a) & { return alignment_ = a, *this; }
    Paragraph&& alignment(Alignment a) && { return alignment_ = a, std::move(*this); }
    // Wraps long lines; with `trim` the spaces at the start of a continuation row are dropped.
    Paragraph& wrap(bool trim = true) & { return wrap_ = trim, *this; }
    Paragraph&& wrap(bool trim = true) && { return wrap_ = trim, std::move(*this); }

    void render(Rect area, Buffer& buf) const;

private:
    Text text_;
    Block block_;  // a default block draws nothing and takes no room
    Style style_;
    Alignment alignment_ = Alignment::Left;
    std::optional<bool> wrap_;
};

}  // namespace term
