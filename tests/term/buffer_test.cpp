/*
 * Checks the Buffer's text and style writes. The cases cover where set_string places text, how it
 * clips at the buffer edge or a maximum width, how it counts display columns, and which column it
 * returns as the next one. Further cases cover wide characters cut by later writes, style
 * patching, buffers whose area does not start at the origin, and empty areas.
 */
#include "term/src/buffer.hpp"

#include <gtest/gtest.h>

#include "term/src/text.hpp"
#include "term/src/unicode.hpp"
#include "tests/term/printers.hpp"

namespace term {
namespace {

TEST(BufferSetString, PlacesAndClipsText) {
    struct Case {
        const char* name;
        std::uint16_t width;
        std::uint16_t x;
        const char* text;
        std::uint16_t max_width;
        const char* row;
        std::uint16_t next_x;
    };
    // next_x is the column after the last cell written. For "cut at the right edge", writing from
    // x=1 into four columns puts abc in cells 1 to 3 and returns 4. A start past the edge returns
    // the start itself, 5. A wide character that would not fit whole is left out, so "ab日" in
    // three columns returns 2.
    const Case cases[] = {
        {"plain", 6, 1, "abc", 0xFFFF, " abc  ", 4},
        {"cut at the right edge", 4, 1, "abcdef", 0xFFFF, " abc", 4},
        {"cut at max width", 6, 0, "abcdef", 2, "ab    ", 2},
        {"screen symbols are one column", 6, 0, "½×→…●▌", 0xFFFF, "½×→…●▌", 6},
        {"wide character", 5, 0, "日本", 0xFFFF, "日本 ", 4},
        {"wide character that does not fit whole", 3, 0, "ab日", 0xFFFF, "ab ", 2},
        {"combining mark joins its letter", 3, 0, "e\u0301x", 0xFFFF, "e\u0301x ", 2},
        {"control characters skipped", 4, 0, "a\x1b[31mb", 0xFFFF, "a[31", 4},
        {"invalid UTF-8 shows a replacement", 3, 0, "a\xffz", 0xFFFF, "a\uFFFDz", 3},
        {"start past the right edge", 3, 5, "abc", 0xFFFF, "   ", 5},
        {"empty text", 2, 0, "", 0xFFFF, "  ", 0},
    };
    for (const Case& c : cases) {
        Buffer buf(Rect{0, 0, c.width, 1});
        EXPECT_EQ(buf.set_string(c.x, 0, c.text, Style{}, c.max_width), c.next_x) << c.name;
        EXPECT_EQ(buf.row_text(0), c.row) << c.name;
    }
}

TEST(BufferSetString, MendsWideCharactersItCuts) {
    struct Case {
        const char* name;
        std::uint16_t x;
        const char* text;
        const char* row;
    };
    // The buffer starts as "日本" in four cells.
    const Case cases[] = {
        {"right half of the first", 1, "x", " x本"},
        {"left half of the second", 2, "x", "日x "},
        {"straddling both", 1, "ab", " ab "},
        {"wide over wide, shifted", 1, "月", " 月 "},
    };
    // Every case must leave the row exactly four columns wide. A wide character whose half is
    // overwritten becomes a blank instead of being left as half a glyph.
    for (const Case& c : cases) {
        Buffer buf(Rect{0, 0, 4, 1});
        buf.set_string(0, 0, "日本", Style{});
        buf.set_string(c.x, 0, c.text, Style{});
        EXPECT_EQ(buf.row_text(0), c.row) << c.name;
        EXPECT_EQ(display_width(buf.row_text(0)), 4u) << c.name;
    }
}

TEST(BufferSetString, PatchesStyleOverTheCell) {
    Buffer buf(Rect{0, 0, 3, 1});
    buf.set_style(Rect{0, 0, 3, 1}, Style{}.with_bg(Color::Blue).bold());
    buf.set_string(0, 0, "ab", fg(Color::Red));
    // The written foreground is laid over the cell's existing background and bold instead of
    // replacing the whole style. Untouched cell 2 keeps the earlier style.
    EXPECT_EQ(buf.get(0, 0)->style, Style{}.with_fg(Color::Red).with_bg(Color::Blue).bold());
    EXPECT_EQ(buf.get(2, 0)->style, Style{}.with_bg(Color::Blue).bold());
}

TEST(BufferSetString, BufferAwayFromTheOrigin) {
    Buffer buf(Rect{2, 3, 3, 2});
    // Coordinates are absolute: a and b fall before the buffer's left edge, and the returned 4 is
    // the absolute column after d.
    EXPECT_EQ(buf.set_string(0, 3, "abcd", Style{}), 4);  // enters the buffer at column 2
    buf.set_string(3, 4, "xyz", Style{});
    EXPECT_EQ(buf.lines(), (std::vector<std::string>{"cd ", " xy"}));
    // A row outside the buffer writes nothing and returns the start column, 2.
    EXPECT_EQ(buf.set_string(2, 9, "lost", Style{}), 2);  // row outside: nothing written
    EXPECT_EQ(buf.get(0, 0), nullptr);
    EXPECT_EQ(buf.get(5, 3), nullptr);
    ASSERT_NE(buf.get(4, 4), nullptr);
    EXPECT_EQ(buf.get(4, 4)->symbol, "y");
}

TEST(BufferSetLine, SpansOverTheLineStyle) {
    Buffer buf(Rect{0, 0, 8, 1});
    const Line line({Span("ab", fg(Color::Red)), Span("cd")}, Style{}.with_bg(Color::Cyan));
    // A maximum width of 3 cuts the text after c, and the return is 1+3=4. Span styles are laid
    // over the line style, and cells past the line keep the default style.
    EXPECT_EQ(buf.set_line(1, 0, line, 3), 4);
    EXPECT_EQ(buf.row_text(0), " abc    ");
    EXPECT_EQ(buf.get(1, 0)->style, fg_on(Color::Red, Color::Cyan));
    EXPECT_EQ(buf.get(3, 0)->style, Style{}.with_bg(Color::Cyan));
    EXPECT_EQ(buf.get(4, 0)->style, Style{});
}

TEST(BufferSetStyle, ClipsToTheBuffer) {
    Buffer buf(Rect{0, 0, 3, 2});
    buf.set_style(Rect{2, 1, 10, 10}, fg(Color::Green));
    EXPECT_EQ(buf.get(2, 1)->style, fg(Color::Green));
    EXPECT_EQ(buf.get(1, 1)->style, Style{});
    EXPECT_EQ(buf.get(2, 0)->style, Style{});
}

TEST(Buffer, EmptyAreasAreHarmless) {
    for (const Rect area : {Rect{0, 0, 0, 0}, Rect{0, 0, 5, 0}, Rect{0, 0, 0, 5}, Rect{3, 3, 0, 0}}) {
        Buffer buf(area);
        EXPECT_EQ(buf.set_string(0, 0, "text", fg(Color::Red)), 0);
        buf.set_style(Rect{0, 0, 10, 10}, fg(Color::Red));
        EXPECT_EQ(buf.get(0, 0), nullptr);
        EXPECT_EQ(buf.row_text(0), "");
        // Even an empty buffer reports one line for each row of its height.
        EXPECT_EQ(buf.lines().size(), area.height);
    }
}

TEST(Buffer, ResizeAndResetBlankEveryCell) {
    Buffer buf(Rect{0, 0, 2, 1});
    buf.set_string(0, 0, "ab", fg(Color::Red));
    buf.reset();
    EXPECT_EQ(buf, Buffer(Rect{0, 0, 2, 1}));
    buf.set_string(0, 0, "ab", fg(Color::Red));
    buf.resize(Rect{0, 0, 3, 2});
    EXPECT_EQ(buf, Buffer(Rect{0, 0, 3, 2}));
}

}  // namespace
}  // namespace term
