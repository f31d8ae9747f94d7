#pragma once

#include "term/src/buffer.hpp"
#include "term/src/rect.hpp"

namespace term {

// What a draw callback paints on: the whole terminal area and its buffer. Tests build one over
// their own Buffer: `term::Buffer buf(term::Rect{0, 0, 80, 24}); term::Frame frame(buf);`.
class Frame {
public:
    explicit Frame(Buffer& buffer) : buffer_(buffer) {}

    Rect area() const { return buffer_.area(); }
    Buffer& buffer() { return buffer_; }

    template <typename Widget>
    void render_widget(const Widget& widget, Rect area) {
        widget.render(area, buffer_);
    }
    template <typename Widget, typename State>
    void render_stateful_widget(const Widget& widget, Rect area, State& state) {
        widget.render(area, buffer_, state);
    }

private:
    Buffer& buffer_;
};

}  // namespace term
