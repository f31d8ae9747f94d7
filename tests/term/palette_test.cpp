/*
 * Checks how a Palette rewrites the styles that widgets draw before they reach the terminal, and
 * which colour codes are written for each palette and colour depth. themed maps one Style per
 * theme, and apply_palette does the same over a whole Buffer, whose full_output is then scanned
 * for SGR sequences. color_depth reads the TERM and COLORTERM values. sgr pairs a themed style
 * with the code table from color_codes to give the exact bytes written.
 */
#include "term/src/palette.hpp"

#include <regex>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "term/src/ansi.hpp"
#include "tests/term/printers.hpp"

namespace term {
namespace {

// Dark and Light turn White into Reset, so plain text uses the terminal's default foreground,
// while Red stays because it carries meaning. Light swaps only foregrounds that read badly on a
// light background, and leaves a foreground set on its own background untouched. Mono drops every
// colour and keeps modifiers such as Bold and Dim. It turns any background into Reversed, so a
// selection stays visible.
TEST(Palette, EachThemeTurnsTheDrawnStylesIntoWhatReadsOnItsTerminal) {
    const Style plain = fg(Color::White);
    const Style selected = fg_on(Color::White, Color::Blue).bold();
    const Style badge = fg_on(Color::Black, Color::Green).bold();
    const Style hint = fg(Color::Gray);
    const Style warning = fg(Color::Yellow);
    const Style loss = fg(Color::Red);
    struct Case {
        const char* name;
        Style drawn;
        Palette palette;
        Style shown;
    };
    const Case cases[] = {
        {"dark: plain text in the terminal's own colour", plain, Palette::Dark, fg(Color::Reset)},
        {"dark: the selection keeps its background", selected, Palette::Dark, fg_on(Color::Reset, Color::Blue).bold()},
        {"dark: meaning colours stay", loss, Palette::Dark, loss},
        {"light: plain text in the terminal's own colour", plain, Palette::Light, fg(Color::Reset)},
        {"light: light gray turns dark", hint, Palette::Light, fg(Color::DarkGray)},
        {"light: yellow turns magenta", warning, Palette::Light, fg(Color::Magenta)},
        {"light: text on its own background stays", badge, Palette::Light, badge},
        {"light: meaning colours stay", loss, Palette::Light, loss},
        {"mono: no colour", loss, Palette::Mono, Style{}},
        {"mono: a background becomes reversed", selected, Palette::Mono, Style{}.bold().with(Modifier::Reversed)},
        {"mono: a badge too", badge, Palette::Mono, Style{}.bold().with(Modifier::Reversed)},
        {"mono: attributes stay", Style{}.with(Modifier::Dim), Palette::Mono, Style{}.with(Modifier::Dim)},
    };
    for (const Case& c : cases) EXPECT_EQ(themed(c.drawn, c.palette), c.shown) << c.name;
}

TEST(Palette, MonoOutputCarriesNoColourSequence) {
    Buffer buffer(Rect{0, 0, 6, 2});
    buffer.set_string(0, 0, "ok", fg(Color::Green).bold(), 6);
    buffer.set_string(0, 1, "sel", fg_on(Color::White, Color::Blue), 6);
    apply_palette(buffer, Palette::Mono);
    const std::string out = full_output(buffer);
    // Every SGR sequence holds only reset and attribute codes (below 10).
    const std::regex sgr("\x1b\\[([0-9;]*)m");
    // Captures the parameter list of each ESC [ ... m sequence. Colour codes start at 30, so any
    // two-digit code here means a colour got through.
    for (auto it = std::sregex_iterator(out.begin(), out.end(), sgr); it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE(std::regex_match((*it)[1].str(), std::regex("[0-9](;[0-9])*"))) << (*it)[1].str();
    }
    EXPECT_NE(out.find("\x1b[0;7m"), std::string::npos) << "the selection shows reversed";
}

TEST(ColorDepth, TheTerminalSaysWhetherItHas256Colours) {
    struct Case {
        std::string_view term;
        std::string_view colorterm;
        ColorDepth depth;
    };
    // A TERM naming a 256color terminal, or a COLORTERM of truecolor or 24bit, gives Indexed256.
    // Plain names, an empty TERM and other COLORTERM values such as yes stay at Sixteen.
    const Case cases[] = {
        {"xterm-256color", "", ColorDepth::Indexed256}, {"tmux-256color", "", ColorDepth::Indexed256},
        {"screen", "truecolor", ColorDepth::Indexed256}, {"xterm", "24bit", ColorDepth::Indexed256},
        {"xterm", "", ColorDepth::Sixteen},              {"linux", "", ColorDepth::Sixteen},
        {"", "", ColorDepth::Sixteen},                   {"dumb", "yes", ColorDepth::Sixteen},
    };
    for (const Case& c : cases) EXPECT_EQ(color_depth(c.term, c.colorterm), c.depth) << c.term << " " << c.colorterm;
}

// The same drawn styles written for each theme and depth: 256 colours fix the shades that read
// badly, the rest stays the terminal's own, and mono writes no colour at either depth.
TEST(ColorDepth, EachThemeWritesItsShades) {
    const Style gain = fg(Color::Green);
    const Style hint = fg(Color::Gray);
    const Style label = fg(Color::DarkGray);
    const Style warning = fg(Color::Yellow);
    const Style selected = fg_on(Color::White, Color::Blue);
    struct Case {
        const char* name;
        Style drawn;
        Palette palette;
        ColorDepth depth;
        const char* written;
    };
    const Case cases[] = {
        {"dark 16: green", gain, Palette::Dark, ColorDepth::Sixteen, "\x1b[0;32m"},
        {"dark 256: green stays the terminal's", gain, Palette::Dark, ColorDepth::Indexed256, "\x1b[0;32m"},
        {"dark 16: labels bright black", label, Palette::Dark, ColorDepth::Sixteen, "\x1b[0;90m"},
        {"dark 256: labels a mid grey", label, Palette::Dark, ColorDepth::Indexed256, "\x1b[0;38;5;245m"},
        {"dark 256: the selection's background", selected, Palette::Dark, ColorDepth::Indexed256, "\x1b[0;44m"},
        {"light 16: green", gain, Palette::Light, ColorDepth::Sixteen, "\x1b[0;32m"},
        {"light 256: a dark green", gain, Palette::Light, ColorDepth::Indexed256, "\x1b[0;38;5;28m"},
        {"light 256: hints a dark grey", hint, Palette::Light, ColorDepth::Indexed256, "\x1b[0;38;5;242m"},
        {"light 256: warnings purple", warning, Palette::Light, ColorDepth::Indexed256, "\x1b[0;38;5;90m"},
        {"mono 256: nothing", gain, Palette::Mono, ColorDepth::Indexed256, "\x1b[0m"},
    };
    for (const Case& c : cases) {
        // 32 and 90 are 16-colour foreground codes and 44 a blue background, while 38;5;N picks
        // entry N of the 256-colour table. Under Dark the same green is written as 32 at both
        // depths, so Indexed256 alone doesn't change a colour. Light at 256 writes its own shades
        // instead.
        EXPECT_EQ(sgr(themed(c.drawn, c.palette), color_codes(c.palette, c.depth)), c.written) << c.name;
    }
}

}  // namespace
}  // namespace term
