#include "core/src/diagnostics.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace pelbrook {

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr std::uint32_t min_for[] = {0, 0x80, 0x800, 0x10000};
        if (cp < min_for[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

bool debug_enabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("PELBROOK_DEBUG");
        return value != nullptr && is_valid_utf8(value);
    }();
    return enabled;
}

void diag_line(std::string_view line) {
    std::string out;
    out.reserve(line.size() + 1);
    out.append(line);
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

void debug_line(std::string_view line) {
    if (debug_enabled()) diag_line(line);
}

std::string debug_text(std::string_view text) {
    std::string out = "\"";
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
    const bool scientific = magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16);
    if (scientific) {
        // Shortest digits with a plain exponent: 1e16, 1.5e-5.
        std::string digits = fmt::format("{:e}", value);
        auto e = text.find('e');
        if (e == std::string::npos) {
            e = digits.find('e');
            text = digits;
        }
        std::string mantissa = text.substr(0, e);
        int exponent = std::stoi(text.substr(e + 1));
        if (mantissa.find('.') != std::string::npos) {
            while (mantissa.back() == '0') mantissa.pop_back();
            if (mantissa.back() == '.') mantissa.pop_back();
        }
        return fmt::format("{}e{}", mantissa, exponent);
    }
    if (text.find('e') != std::string::npos && value == std::trunc(value))
        text = fmt::format("{:.1f}", value);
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
    for (const auto& [k, v] : *value) {
        if (!first) out += ", ";
        first = false;
        out += debug_text(k) + ": " + debug_text(v);
    }
    return out + "})";
}

}  // namespace pelbrook
