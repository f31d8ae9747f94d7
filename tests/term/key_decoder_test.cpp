/*
 * Checks KeyDecoder, which turns raw terminal input bytes into KeyEvents, and the key names a
 * configuration may use. feed returns the keys it can finish and holds an unfinished escape or
 * UTF-8 tail as pending; flush reports what is left. decode_all therefore feeds a whole input and
 * then flushes. The tests cover plain and modified characters, the sequences of common terminals,
 * input consumed without being typed, splits at every byte, and names that map to keys both ways.
 */
#include "term/src/key_decoder.hpp"

#include <gtest/gtest.h>

#include "tests/term/printers.hpp"

namespace term {
namespace {

using Keys = std::vector<KeyEvent>;
constexpr auto None = KeyModifiers::None;
constexpr auto Shift = KeyModifiers::Shift;
constexpr auto Ctrl = KeyModifiers::Ctrl;
constexpr auto Alt = KeyModifiers::Alt;

// ch builds a character key and k a named key, each with no modifiers unless some are given.
KeyEvent ch(char32_t c, KeyModifiers m = None) { return KeyEvent{KeyCode::character(c), m}; }
KeyEvent k(Key key, KeyModifiers m = None) { return KeyEvent{key, m}; }

// Everything a whole input decodes to, with the pending tail flushed.
Keys decode_all(std::string_view bytes) {
    KeyDecoder d;
    Keys out = d.feed(bytes);
    // Without this flush, a trailing lone Esc or an Esc with nothing after it would stay pending
    // and be missing from the result.
    for (const KeyEvent& e : d.flush()) out.push_back(e);
    return out;
}

TEST(KeyDecoder, Sequences) {
    struct Case {
        const char* name;
        std::string bytes;
        Keys keys;
    };
    // Rules the table fixes: upper-case letters, ASCII or not, carry Shift while punctuation does
    // not. Control bytes such as 0x01, 0x03 and 0x1a come out as Ctrl with a letter. An Esc before
    // another key adds Alt. Sequences the decoder does not know, including mouse, focus and paste
    // reports, are consumed whole, so none of their bytes are typed. Bad UTF-8 is dropped, but a
    // byte that breaks a sequence is kept and decoded itself.
    const Case cases[] = {
        {"letters and digits", "q1", {ch('q'), ch('1')}},
        {"upper case carries Shift", "X", {ch('X', Shift)}},
        {"punctuation has no Shift", "!?", {ch('!'), ch('?')}},
        {"non-ASCII letter", "é", {ch(U'é')}},
        {"non-ASCII upper case", "ÉΩ", {ch(U'É', Shift), ch(U'Ω', Shift)}},
        {"wide character", "日", {ch(U'日')}},
        {"space", " ", {ch(' ')}},
        {"Enter from CR and LF", "\r\n", {k(Key::Enter), k(Key::Enter)}},
        {"Tab", "\t", {k(Key::Tab)}},
        {"Backspace from DEL and BS", "\x7f\x08", {k(Key::Backspace), k(Key::Backspace)}},
        {"Ctrl+c", "\x03", {ch('c', Ctrl)}},
        {"Ctrl+a and Ctrl+z", std::string("\x01\x1a", 2), {ch('a', Ctrl), ch('z', Ctrl)}},
        {"Ctrl+Space", std::string("\0", 1), {ch(' ', Ctrl)}},
        {"Ctrl+backslash", "\x1c", {ch('\\', Ctrl)}},
        {"lone Esc", "\x1b", {k(Key::Esc)}},
        {"two Escs", "\x1b\x1b", {k(Key::Esc), k(Key::Esc)}},
        {"Alt+1",
         "\x1b"
         "1",
         {ch('1', Alt)}},
        {"Alt+Shift+X", "\x1bX", {ch('X', Alt | Shift)}},
        {"Alt+Enter", "\x1b\r", {k(Key::Enter, Alt)}},
        {"Alt+Ctrl+c", "\x1b\x03", {ch('c', Alt | Ctrl)}},
        {"Alt+é", "\x1b\xc3\xa9", {ch(U'é', Alt)}},
        {"arrows CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", {k(Key::Up), k(Key::Down), k(Key::Right), k(Key::Left)}},
        {"arrows SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", {k(Key::Up), k(Key::Down), k(Key::Right), k(Key::Left)}},
        {"Shift+Up", "\x1b[1;2A", {k(Key::Up, Shift)}},
        {"Ctrl+Alt+Left", "\x1b[1;7D", {k(Key::Left, Ctrl | Alt)}},
        {"CSI Z is Tab with Shift", "\x1b[Z", {k(Key::Tab, Shift)}},
        {"Home End CSI", "\x1b[H\x1b[F", {k(Key::Home), k(Key::End)}},
        {"Home End tilde",
         "\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
         {k(Key::Home), k(Key::End), k(Key::Home), k(Key::End)}},
        {"Insert Delete PageUp PageDown",
         "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
         {k(Key::Insert), k(Key::Delete), k(Key::PageUp), k(Key::PageDown)}},
        {"Ctrl+Delete", "\x1b[3;5~", {k(Key::Delete, Ctrl)}},
        {"F1-F4 SS3", "\x1bOP\x1bOS", {KeyEvent{KeyCode::function(1)}, KeyEvent{KeyCode::function(4)}}},
        {"F5 F12", "\x1b[15~\x1b[24~", {KeyEvent{KeyCode::function(5)}, KeyEvent{KeyCode::function(12)}}},
        {"keypad Enter", "\x1bOM", {k(Key::Enter)}},
        {"key by code point", "\x1b[97;5u\x1b[13;2u", {ch('a', Ctrl), k(Key::Enter, Shift)}},
        {"unknown CSI dropped whole", "a\x1b[99~b", {ch('a'), ch('b')}},
        {"mouse report dropped whole", "\x1b[<0;10;5Mq", {ch('q')}},
        {"focus report dropped", "\x1b[I\x1b[O", {}},
        {"paste marker dropped", "\x1b[200~", {}},
        {"CSI with intermediates dropped", "\x1b[1 qz", {ch('z')}},
        {"unknown SS3 dropped", "\x1bOzq", {ch('q')}},
        {"CSI broken by a control byte", "\x1b[1\x03", {ch('c', Ctrl)}},
        {"CSI broken by ESC", "\x1b[1\x1b[A", {k(Key::Up)}},
        {"invalid UTF-8 dropped",
         "a\xff\xc0\xaf"
         "b\x80",
         {ch('a'), ch('b')}},
        {"C1 control dropped", "\xc2\x85z", {ch('z')}},
        {"truncated UTF-8 at the end dropped", "a\xe2\x80", {ch('a')}},
        {"bad continuation dropped, next byte kept", "\xe2Q", {ch('Q', Shift)}},
        {"ESC [ at the end is Alt+[", "\x1b[", {ch('[', Alt)}},
        {"ESC O at the end is Alt+Shift+O", "\x1bO", {ch('O', Alt | Shift)}},
        {"unfinished CSI at the end dropped", "\x1b[1;", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << c.name;
}

// The function and editing keys as the usual terminals send them: xterm (CSI and SS3, with the
// modifier parameter), VT220 (CSI n ~), rxvt and the Linux console.
TEST(KeyDecoder, FunctionAndEditingKeys) {
    struct Case {
        const char* name;
        std::string bytes;
        KeyEvent key;
    };
    // f builds a function-key event the way k builds a named key.
    const auto f = [](unsigned n, KeyModifiers m = None) { return KeyEvent{KeyCode::function(n), m}; };
    // The parameter after the semicolon is one plus a bit sum, with Shift 1, Alt 2 and Ctrl 4: 2
    // gives Shift, 3 Alt, 5 Ctrl. The VT220 numbers skip 16 and 22, so F6 is 17 and F11 is 23.
    const Case cases[] = {
        {"F1 SS3", "\x1bOP", f(1)},
        {"F2 SS3", "\x1bOQ", f(2)},
        {"F3 SS3", "\x1bOR", f(3)},
        {"F4 SS3", "\x1bOS", f(4)},
        {"F1 CSI", "\x1b[P", f(1)},
        {"F1 VT220", "\x1b[11~", f(1)},
        {"F2 VT220", "\x1b[12~", f(2)},
        {"F3 VT220", "\x1b[13~", f(3)},
        {"F4 VT220", "\x1b[14~", f(4)},
        {"F5", "\x1b[15~", f(5)},
        {"F6", "\x1b[17~", f(6)},
        {"F7", "\x1b[18~", f(7)},
        {"F8", "\x1b[19~", f(8)},
        {"F9", "\x1b[20~", f(9)},
        {"F10", "\x1b[21~", f(10)},
        {"F11", "\x1b[23~", f(11)},
        {"F12", "\x1b[24~", f(12)},
        {"F1 Linux console", "\x1b[[A", f(1)},
        {"F5 Linux console", "\x1b[[E", f(5)},
        {"Shift+F1 xterm", "\x1b[1;2P", f(1, Shift)},
        {"Ctrl+F5 xterm", "\x1b[15;5~", f(5, Ctrl)},
        {"Shift+F2 SS3 with modifier", "\x1bO2Q", f(2, Shift)},
        {"PgUp", "\x1b[5~", k(Key::PageUp)},
        {"PgDn", "\x1b[6~", k(Key::PageDown)},
        {"Ctrl+PgDn", "\x1b[6;5~", k(Key::PageDown, Ctrl)},
        {"Home xterm", "\x1b[H", k(Key::Home)},
        {"Home application mode", "\x1bOH", k(Key::Home)},
        {"Home VT220", "\x1b[1~", k(Key::Home)},
        {"Home rxvt", "\x1b[7~", k(Key::Home)},
        {"End xterm", "\x1b[F", k(Key::End)},
        {"End application mode", "\x1bOF", k(Key::End)},
        {"End VT220", "\x1b[4~", k(Key::End)},
        {"End rxvt", "\x1b[8~", k(Key::End)},
        {"Shift+End", "\x1b[1;2F", k(Key::End, Shift)},
        {"Insert", "\x1b[2~", k(Key::Insert)},
        {"Delete", "\x1b[3~", k(Key::Delete)},
        {"Alt+Delete", "\x1b[3;3~", k(Key::Delete, Alt)},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), Keys{c.key}) << c.name;
}

TEST(KeyDecoder, UnknownLinuxConsoleKeyIsNotTyped) {
    // An unknown Linux-console sequence is dropped whole. A control byte ends it early and is
    // decoded itself. With nothing after ESC [ [, nothing is typed even after the flush.
    EXPECT_EQ(decode_all("\x1b[[Zq"), Keys{ch('q')});
    EXPECT_EQ(decode_all("\x1b[[\x03"), Keys{ch('c', Ctrl)});
    EXPECT_EQ(decode_all("\x1b[["), Keys{});
}

TEST(KeyDecoder, InputSplitAnywhereDecodesTheSame) {
    // Mixes a modified CSI arrow, a three-byte UTF-8 character, Shift+Tab, Alt+x, an SS3 arrow, an
    // F-key, a Linux-console key, an upper-case letter and Ctrl+c, ten keys in all.
    const std::string input = "a\x1b[1;5A\xe2\x86\x92\x1b[Z\x1bx\x1bOB\x1b[15~\x1b[[BZ\x03";
    const Keys whole = decode_all(input);
    ASSERT_EQ(whole.size(), 10u);
    // Cuts fall inside escape and UTF-8 sequences and include an empty first or second part. No
    // flush is used, since the input ends on a complete key and nothing may stay pending.
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
        KeyDecoder d;
        Keys keys = d.feed(std::string_view(input).substr(0, cut));
        for (const KeyEvent& e : d.feed(std::string_view(input).substr(cut))) keys.push_back(e);
        EXPECT_EQ(keys, whole) << "cut at " << cut;
        EXPECT_FALSE(d.has_pending());
    }
}

TEST(KeyDecoder, HoldsAnUnfinishedSequenceUntilMoreComes) {
    KeyDecoder d;
    EXPECT_EQ(d.feed("\x1b"), Keys{});
    EXPECT_TRUE(d.has_pending());
    EXPECT_EQ(d.feed("["), Keys{});
    EXPECT_EQ(d.feed("A"), Keys{k(Key::Up)});
    EXPECT_FALSE(d.has_pending());
    // A partial UTF-8 character is held the same way until its last byte arrives.
    EXPECT_EQ(d.feed("\xe2\x86"), Keys{});
    EXPECT_EQ(d.feed("\x93"), Keys{ch(U'↓')});
}

TEST(KeyDecoder, FlushReportsALoneEscOnce) {
    KeyDecoder d;
    EXPECT_EQ(d.feed("j\x1b"), Keys{ch('j')});
    // feed cannot tell a lone Esc from the start of a sequence, so only flush reports it, and only
    // once.
    EXPECT_EQ(d.flush(), Keys{k(Key::Esc)});
    EXPECT_EQ(d.flush(), Keys{});
    EXPECT_FALSE(d.has_pending());
}

TEST(KeyDecoder, OverlongSequenceIsSkippedNotTyped) {
    KeyDecoder d;
    std::string junk = "\x1b[";
    junk += std::string(100, '1');
    // A CSI too long to hold is skipped through its final ~, even across feeds, so none of its 100
    // digits or 50 semicolons become keys.
    Keys keys = d.feed(junk);
    std::string rest(50, ';');
    rest += "~x";
    for (const KeyEvent& e : d.feed(rest)) keys.push_back(e);
    EXPECT_EQ(keys, Keys{ch('x')});
}

// Every key a configuration may name reads back as the same key, so a binding written from a key
// name always means that key.
TEST(KeyName, NamesAndKeysAgree) {
    struct Case {
        std::string name;
        KeyCode code;
    };
    // Names are exact and case-sensitive: PgUp and PgDn rather than PageUp, and Space for the
    // space character.
    const Case cases[] = {
        {"Enter", Key::Enter},
        {"Tab", Key::Tab},
        {"Backspace", Key::Backspace},
        {"Esc", Key::Esc},
        {"Up", Key::Up},
        {"Down", Key::Down},
        {"Left", Key::Left},
        {"Right", Key::Right},
        {"Home", Key::Home},
        {"End", Key::End},
        {"PgUp", Key::PageUp},
        {"PgDn", Key::PageDown},
        {"Insert", Key::Insert},
        {"Delete", Key::Delete},
        {"F1", KeyCode::function(1)},
        {"F10", KeyCode::function(10)},
        {"F12", KeyCode::function(12)},
        {"Space", KeyCode::character(' ')},
        {"!", KeyCode::character('!')},
        {"q", KeyCode::character('q')},
        {"é", KeyCode::character(U'é')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(key_named(c.name), c.code) << c.name;
        EXPECT_EQ(key_name(c.code), c.name) << c.name;
    }
}

TEST(KeyName, TextThatNamesNoKey) {
    // F0, F13 and F01 fall outside F1 to F12 written without a leading zero; a lone control byte
    // or an invalid byte names nothing.
    for (const char* text : {"", "F0", "F13", "F01", "F1x", "PageUp", "pgup", "home", "ab", "\x07", "\xff"})
        EXPECT_EQ(key_named(text), std::nullopt) << text;
}

TEST(KeyEvent, DescribeAndCompare) {
    EXPECT_EQ(describe(ch('c', Ctrl)), "Ctrl+c");
    EXPECT_EQ(describe(k(Key::Tab, Shift)), "Shift+Tab");
    EXPECT_EQ(describe(ch('1', Alt)), "Alt+1");
    EXPECT_EQ(describe(KeyEvent{KeyCode::function(5)}), "F5");
    EXPECT_EQ(describe(k(Key::PageDown, Ctrl)), "Ctrl+PgDn");
    // These static_asserts require comparison to work at compile time, and show that modifiers
    // take part in it.
    static_assert(KeyEvent{KeyCode::character('1'), Alt} != KeyEvent{KeyCode::character('1')});
    static_assert(KeyCode(Key::Enter) == Key::Enter);
}

}  // namespace
}  // namespace term
