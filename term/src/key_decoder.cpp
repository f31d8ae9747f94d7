#include "term/src/key_decoder.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

#include "term/src/unicode.hpp"

namespace term {

namespace {

constexpr char esc = '\x1b';
// A CSI longer than this is not a key; it is dropped and its tail skipped.
constexpr std::size_t max_sequence = 64;

// The outcome of reading one key at the start of the input.
struct Step {
    bool incomplete = false;  // more bytes are needed to tell
    std::size_t consumed = 0;
    std::optional<KeyEvent> event;  // nothing: the bytes are dropped
};

Step need_more() { return Step{true, 0, std::nullopt}; }
Step drop(std::size_t n) { return Step{false, n, std::nullopt}; }
Step key(std::size_t n, KeyCode code, KeyModifiers mods = KeyModifiers::None) {
    return Step{false, n, KeyEvent{code, mods, KeyKind::Press}};
}

std::uint8_t byte_at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

bool is_upper_case(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9) ||
           (c >= 0x400 && c <= 0x42F);
}

KeyModifiers shift_if_upper(char32_t c) {
    return is_upper_case(c) ? KeyModifiers::Shift : KeyModifiers::None;
}

// xterm's modifier parameter: 1 + (Shift 1 | Alt 2 | Ctrl 4 | Meta 8).
KeyModifiers modifiers_from_param(unsigned param) {
    if (param < 2) return KeyModifiers::None;
    const unsigned bits = param - 1;
    KeyModifiers mods = KeyModifiers::None;
    if (bits & 1) mods |= KeyModifiers::Shift;
    if (bits & (2 | 8)) mods |= KeyModifiers::Alt;
    if (bits & 4) mods |= KeyModifiers::Ctrl;
    return mods;
}

std::optional<KeyCode> control_key(std::uint8_t b, KeyModifiers& mods) {
    switch (b) {
        case 0x0D:
        case 0x0A: return Key::Enter;
        case 0x09: return Key::Tab;
        case 0x08:
        case 0x7F: return Key::Backspace;
        case 0x1B: return Key::Esc;
        case 0x00: mods |= KeyModifiers::Ctrl; return KeyCode::character(U' ');
        default: break;
    }
    mods |= KeyModifiers::Ctrl;
    if (b >= 0x01 && b <= 0x1A) return KeyCode::character(U'a' + (b - 1));
    return KeyCode::character(U"\\]^_"[b - 0x1C]);
}

// A plain key: one control byte or one UTF-8 character.
Step plain_key(std::string_view s, std::size_t i) {
    const std::uint8_t b = byte_at(s, i);
    if (b < 0x20 || b == 0x7F) {
        KeyModifiers mods = KeyModifiers::None;
        const auto code = control_key(b, mods);
        return key(1, *code, mods);
    }
    if (b < 0x80) return key(1, KeyCode::character(b), shift_if_upper(b));
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (i + length > s.size()) {
        // Hold a character split across reads, unless what arrived is already invalid.
        for (std::size_t k = i + 1; k < s.size(); ++k)
            if ((byte_at(s, k) & 0xC0) != 0x80) return drop(1);
        if (b >= 0xC2 && b <= 0xF4) return need_more();
        return drop(1);
    }
    std::size_t pos = i;
    const auto c = decode_utf8(s, pos);
    if (!c || char_width(*c) < 0) return drop(c ? pos - i : 1);
    return key(pos - i, KeyCode::character(*c), shift_if_upper(*c));
}

// Splits "1;5" into numbers; empty fields give nothing. Fails on anything but digits and ';'.
std::optional<std::vector<std::optional<unsigned>>> params_of(std::string_view text) {
    std::vector<std::optional<unsigned>> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string_view field = text.substr(start, end - start);
        if (field.empty()) {
            out.emplace_back();
        } else {
            unsigned value = 0;
            const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
            if (ec != std::errc{} || ptr != field.data() + field.size()) return std::nullopt;
            out.emplace_back(value);
        }
        if (end == text.size()) return out;
        start = end + 1;
    }
}

std::optional<KeyCode> tilde_key(unsigned n) {
    switch (n) {
        case 1:
        case 7: return Key::Home;
        case 4:
        case 8: return Key::End;
        case 2: return Key::Insert;
        case 3: return Key::Delete;
        case 5: return Key::PageUp;
        case 6: return Key::PageDown;
        default: break;
    }
    if (n >= 11 && n <= 15) return KeyCode::function(n - 10);
    if (n >= 17 && n <= 21) return KeyCode::function(n - 11);
    if (n == 23 || n == 24) return KeyCode::function(n - 12);
    return std::nullopt;
}

// The key of a letter-final sequence (CSI or SS3): arrows, Home/End, F1-F4, keypad Enter.
std::optional<KeyCode> letter_key(char final) {
    switch (final) {
        case 'A': return Key::Up;
        case 'B': return Key::Down;
        case 'C': return Key::Right;
        case 'D': return Key::Left;
        case 'H': return Key::Home;
        case 'F': return Key::End;
        case 'P': return KeyCode::function(1);
        case 'Q': return KeyCode::function(2);
        case 'R': return KeyCode::function(3);
        case 'S': return KeyCode::function(4);
        default: return std::nullopt;
    }
}

// A key reported by code point (CSI code;mods u).
std::optional<KeyEvent> code_point_key(unsigned code, KeyModifiers mods) {
    switch (code) {
        case 13: return KeyEvent{Key::Enter, mods};
        case 9: return KeyEvent{Key::Tab, mods};
        case 27: return KeyEvent{Key::Esc, mods};
        case 127: return KeyEvent{Key::Backspace, mods};
        default: break;
    }
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || char_width(code) < 0) return std::nullopt;
    return KeyEvent{KeyCode::character(code), mods | shift_if_upper(code)};
}

// The meaning of a complete CSI sequence with parameter text `params` and final byte `final`.
std::optional<KeyEvent> csi_key(std::string_view params, char final) {
    const auto fields = params_of(params);
    if (!fields || fields->size() > 2) return std::nullopt;
    const std::optional<unsigned> first = (*fields)[0];
    const KeyModifiers mods =
        fields->size() == 2 ? modifiers_from_param((*fields)[1].value_or(1)) : KeyModifiers::None;
    if (final == 'Z' && (!first || *first == 1)) return KeyEvent{Key::Tab, mods | KeyModifiers::Shift};
    if (final == '~' && first) {
        if (const auto code = tilde_key(*first)) return KeyEvent{*code, mods};
        return std::nullopt;
    }
    if (final == 'u' && first) return code_point_key(*first, mods);
    if (!first || *first == 1)
        if (const auto code = letter_key(final)) return KeyEvent{*code, mods};
    return std::nullopt;
}

// The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
Step console_function_key(std::string_view s, std::size_t i) {
    if (i + 3 >= s.size()) return need_more();
    const char final = s[i + 3];
    if (final >= 'A' && final <= 'E') return key(4, KeyCode::function(static_cast<unsigned>(final - 'A') + 1));
    // Another final byte ends an unknown key; anything else is read anew.
    return drop(final >= 0x40 && final <= 0x7E ? 4 : 3);
}

Step csi(std::string_view s, std::size_t i) {
    if (i + 2 < s.size() && s[i + 2] == '[') return console_function_key(s, i);
    std::size_t k = i + 2;
    while (k < s.size() && byte_at(s, k) >= 0x30 && byte_at(s, k) <= 0x3F) ++k;
    const std::size_t params_end = k;
    while (k < s.size() && byte_at(s, k) >= 0x20 && byte_at(s, k) <= 0x2F) ++k;
    if (k == s.size()) return need_more();
    const std::uint8_t final = byte_at(s, k);
    if (final < 0x40 || final > 0x7E) return drop(k - i);  // malformed: the odd byte is read anew
    if (params_end != k) return drop(k + 1 - i);           // intermediates: not a key
    const auto event = csi_key(s.substr(i + 2, params_end - i - 2), static_cast<char>(final));
    return event ? Step{false, k + 1 - i, event} : drop(k + 1 - i);
}

Step ss3(std::string_view s, std::size_t i) {
    std::size_t k = i + 2;
    while (k < s.size() && byte_at(s, k) >= '0' && byte_at(s, k) <= '9') ++k;
    if (k == s.size()) return need_more();
    const char final = s[k];
    const auto fields = params_of(s.substr(i + 2, k - i - 2));
    const KeyModifiers mods =
        fields && (*fields)[0] ? modifiers_from_param(*(*fields)[0]) : KeyModifiers::None;
    if (final == 'M') return key(k + 1 - i, Key::Enter, mods);
    if (const auto code = letter_key(final)) return key(k + 1 - i, *code, mods);
    if (byte_at(s, k) < 0x40 || byte_at(s, k) > 0x7E) return drop(k - i);
    return drop(k + 1 - i);
}

Step escape(std::string_view s, std::size_t i) {
    if (i + 1 == s.size()) return need_more();
    const std::uint8_t next = byte_at(s, i + 1);
    if (next == '[') return csi(s, i);
    if (next == 'O') return i + 2 == s.size() ? need_more() : ss3(s, i);
    // Two ESCs in a row are two presses of Esc, not Alt+Esc.
    if (next == 0x1B) return key(1, Key::Esc);
    Step inner = plain_key(s, i + 1);
    if (inner.incomplete) return inner;
    inner.consumed += 1;
    if (inner.event) inner.event->modifiers |= KeyModifiers::Alt;
    return inner;
}

// What pending bytes mean once no more will come: a lone ESC is Esc, ESC [ and ESC O are Alt
// with that letter; anything else unfinished is dropped.
std::optional<KeyEvent> at_end_meaning(std::string_view s) {
    if (s == "\x1b") return KeyEvent{Key::Esc};
    if (s == "\x1b[") return KeyEvent{KeyCode::character(U'['), KeyModifiers::Alt};
    if (s == "\x1bO") return KeyEvent{KeyCode::character(U'O'), KeyModifiers::Alt | KeyModifiers::Shift};
    return std::nullopt;
}

}  // namespace

std::vector<KeyEvent> KeyDecoder::feed(std::string_view bytes) {
    pending_.append(bytes);
    return decode(false);
}

std::vector<KeyEvent> KeyDecoder::flush() { return decode(true); }

std::vector<KeyEvent> KeyDecoder::decode(bool at_end) {
    std::vector<KeyEvent> out;
    const std::string_view s = pending_;
    std::size_t i = 0;
    while (i < s.size()) {
        if (skipping_long_sequence_) {
            const std::uint8_t b = byte_at(s, i);
            if (b >= 0x20 && b <= 0x3F) {
                ++i;
                continue;
            }
            skipping_long_sequence_ = false;
            if (b >= 0x40 && b <= 0x7E) ++i;
            continue;
        }
        const Step step = s[i] == esc ? escape(s, i) : plain_key(s, i);
        if (step.incomplete) {
            if (s.size() - i > max_sequence) {
                skipping_long_sequence_ = true;
                i = s.size();
                break;
            }
            if (!at_end) break;
            if (const auto event = at_end_meaning(s.substr(i))) out.push_back(*event);
            i = s.size();
            break;
        }
        if (step.event) out.push_back(*step.event);
        i += step.consumed;
    }
    pending_.erase(0, i);
    return out;
}

}  // namespace term
