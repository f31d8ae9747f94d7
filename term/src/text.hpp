#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/src/rect.hpp"
#include "term/src/style.hpp"

namespace term {

class Buffer;

enum class Alignment : std::uint8_t { Left, Center, Right };

// A piece of text in one style.
struct Span {
    std::string content;
    Style style;

    Span() = default;
    Span(std::string text, Style s = {}) : content(std::move(text)), style(s) {}
    Span(const char* text, Style s = {}) : content(text), style(s) {}

    // Columns the text takes on screen.
    std::size_t width() const;
    bool operator==(const Span&) const = default;
};

// One row of spans. `style` lies under every span (each span's style is patched over it) and
// also covers the rest of the row when the line is rendered into an area.
struct Line {
    std::vector<Span> spans;
    Style style;
    std::optional<Alignment> alignment;

    Line() = default;
    Line(std::string text, Style s = {}) : spans{Span(std::move(text))}, style(s) {}
    Line(const char* text, Style s = {}) : spans{Span(text)}, style(s) {}
    Line(Span span) : spans{std::move(span)} {}
    Line(std::vector<Span> parts, Style s = {}) : spans(std::move(parts)), style(s) {}
    // Line{"  ", Span("AAPL", fg(Color::White).bold())}
    Line(std::initializer_list<Span> parts) : spans(parts) {}

    Line& push(Span span) {
        spans.push_back(std::move(span));
        return *this;
    }
    Line aligned(Alignment a) const {
        Line l = *this;
        l.alignment = a;
        return l;
    }

    std::size_t width() const;
    // The concatenated text of all spans.
    std::string text() const;

    // Draws the line into the first row of `area`: the line's style over the whole row, then the
    // spans placed by the alignment (left when unset; a line wider than the area is cut on the
    // right, its last cell "…").
    void render(Rect area, Buffer& buf) const;

    bool operator==(const Line&) const = default;
};

// Several lines with a common base style.
struct Text {
    std::vector<Line> lines;
    Style style;

    Text() = default;
    // One line per '\n'-separated part of `text`.
    Text(std::string_view text, Style s = {});
    Text(const std::string& text, Style s = {}) : Text(std::string_view(text), s) {}
    Text(const char* text, Style s = {}) : Text(std::string_view(text), s) {}
    Text(Line line) : lines{std::move(line)} {}
    Text(Span span) : lines{Line(std::move(span))} {}
    Text(std::vector<Line> ls, Style s = {}) : lines(std::move(ls)), style(s) {}
    Text(std::initializer_list<Line> ls) : lines(ls) {}

    bool operator==(const Text&) const = default;
};

}  // namespace term
