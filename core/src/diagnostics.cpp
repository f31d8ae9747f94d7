/*
 * Shapes text for diagnostics and routes lines to the log. The line functions only pick a level
 * and pass the line to write_diagnostic. utf8_sequence decodes one UTF-8 sequence and serves two
 * callers: is_valid_utf8, which rejects on the first bad sequence, and printable, which replaces
 * bad bytes and escapes control characters. The debug_* functions render values for diagnostic
 * lines as quoted escaped text, Some/None, brackets and braces.
 */
#include "core/src/diagnostics.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "core/src/diagnostic_log.hpp"

namespace pelbrook {

bool debug_enabled() {
    // The static is initialised once, thread-safely, so changes to the environment made later are
    // never seen.
    static const bool enabled = [] {
        const char* value = std::getenv("PELBROOK_DEBUG");
        return value != nullptr && is_valid_utf8(value);
    }();
    return enabled;
}

void diag_line(std::string_view line) { write_diagnostic(line, DiagnosticLevel::Routine); }

void diag_warning(std::string_view line) { write_diagnostic(line, DiagnosticLevel::Warning); }

void debug_line(std::string_view line) {
    if (debug_enabled()) diag_line(line);
}

namespace {

// Length of the valid UTF-8 sequence at the start of `text` and its code point; 0 when invalid.
std::size_t utf8_sequence(std::string_view text, std::uint32_t& cp) {
    // Precondition: text is non-empty, which both callers ensure through their loop condition.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t extra = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    // The lead byte plus all `extra` continuation bytes must be present, so a sequence cut off at
    // the end is invalid.
    if (extra >= text.size()) return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto cc = static_cast<unsigned char>(text[k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogates. Example: C0 80 decodes to 0,
    // which is below the two-byte minimum 0x80, so it is invalid.
    static constexpr std::uint32_t min_for[] = {0, 0x80, 0x800, 0x10000};
    if (cp < min_for[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return extra + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        std::uint32_t cp = 0;
        const std::size_t length = utf8_sequence(text, cp);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::uint32_t cp = 0;
        const std::size_t length = utf8_sequence(text, cp);
        if (length == 0) {
            // Only one byte is skipped, so decoding resumes at the next byte and each bad byte
            // gives its own U+FFFD.
            out += "\uFFFD";
            text.remove_prefix(1);
            continue;
        }
        // C1 controls arrive as two UTF-8 bytes but are escaped by code point: C2 85 becomes
        // "\x85", and ESC becomes "\x1b".
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            out += fmt::format("\\x{:02x}", cp);
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

std::string debug_text(std::string_view text) {
    std::string out = "\"";
    // Works on bytes, not code points, so bytes from 0x80 up, including invalid UTF-8, pass
    // through unchanged.
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string debug_double(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    const double magnitude = std::fabs(value);
    std::string text = fmt::format("{}", value);
    // Nonzero magnitudes below 1e-4 or from 1e16 up take exponent form; zero never does.
    const bool scientific = magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16);
    if (scientific) {
        // Shortest digits with a plain exponent: 1e16, 1.5e-5.
        std::string digits = fmt::format("{:e}", value);
        // fmt's shortest form is used when it has an exponent. Otherwise the six-digit {:e} form
        // is taken, and its trailing zeros are trimmed below.
        auto e = text.find('e');
        if (e == std::string::npos) {
            e = digits.find('e');
            text = digits;
        }
        std::string mantissa = text.substr(0, e);
        // stoi reads the sign and drops leading zeros: "1.5e-05" gives mantissa "1.5" and exponent
        // -5, printed as "1.5e-5".
        int exponent = std::stoi(text.substr(e + 1));
        if (mantissa.find('.') != std::string::npos) {
            while (mantissa.back() == '0') mantissa.pop_back();
            if (mantissa.back() == '.') mantissa.pop_back();
        }
        return fmt::format("{}e{}", mantissa, exponent);
    }
    // In the plain range, an integral value that fmt printed with an exponent is written out in
    // full with one decimal.
    if (text.find('e') != std::string::npos && value == std::trunc(value))
        text = fmt::format("{:.1f}", value);
    // Integral values keep a point so they read as doubles: 3 becomes "3.0".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string debug_opt(const std::optional<std::string>& value) {
    return value ? fmt::format("Some({})", debug_text(*value)) : "None";
}
std::string debug_opt(const std::optional<double>& value) {
    return value ? fmt::format("Some({})", debug_double(*value)) : "None";
}
std::string debug_opt(const std::optional<std::int64_t>& value) {
    return value ? fmt::format("Some({})", *value) : "None";
}
std::string debug_opt(const std::optional<bool>& value) {
    // fmt prints a bool as true or false, giving Some(true) or Some(false).
    return value ? fmt::format("Some({})", *value) : "None";
}

std::string debug_list(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += debug_text(values[i]);
    }
    return out + "]";
}

std::string debug_opt(const std::optional<std::map<std::string, std::string>>& value) {
    if (!value) return "None";
    std::string out = "Some({";
    bool first = true;
    // std::map iterates in key order, so the output is sorted by key.
    for (const auto& [k, v] : *value) {
        if (!first) out += ", ";
        first = false;
        out += debug_text(k) + ": " + debug_text(v);
    }
    return out + "})";
}

}  // namespace pelbrook
