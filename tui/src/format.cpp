/*
 * Text helpers for the screen: fixed-decimal and quantity numbers, money with "--" for absent
 * values, and account labels. It also has a pass over raw text that keeps well-formed UTF-8 and
 * puts "?" in place of control characters and broken byte sequences.
 */
#include "tui/src/format.hpp"

#include <cmath>

#include <fmt/format.h>

namespace pelbrook::tui {

std::string fixed(double value, int decimals) {
    // Infinities are left to fmt's own spelling.
    if (std::isnan(value)) return "NaN";
    return ::fmt::format("{:.{}f}", value, decimals);
}

std::string quantity_text(double quantity) {
    if (!std::isfinite(quantity)) return fixed(quantity, 0);
    // Whole numbers below 1e15 print bare: 100.0 gives "100". Others print nine decimals with
    // trailing zeros trimmed: 0.5 gives "0.5".
    if (quantity == std::trunc(quantity) && std::fabs(quantity) < 1e15) return ::fmt::format("{:.0f}", quantity);
    // Nine decimals hide a double's binary noise and keep every real lot size.
    std::string text = ::fmt::format("{:.9f}", quantity);
    while (text.back() == '0') text.pop_back();
    return text;
}

std::string screen_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: 1 for ASCII, 2, 3 or 4 for the multi-byte
        // patterns, 0 for a stray continuation byte or an invalid lead. A bad or truncated
        // sequence costs one "?", and the scan resumes at the next byte.
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (!valid) {
            out += '?';
            ++i;
            continue;
        }
        // C0 controls, DEL and the C1 range U+0080–U+009F (encoded C2 80 to C2 9F) become "?".
        const bool control = byte < 0x20 || byte == 0x7F ||
                             (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
        out += control ? std::string("?") : std::string(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string fmt(std::optional<double> value) { return value ? fixed(*value, 2) : "--"; }

ColoredText fmt_colored(std::optional<double> value) {
    if (!value) return {"--", term::Color::DarkGray};
    return {fixed(*value, 2), *value >= 0.0 ? term::Color::Green : term::Color::Red};
}

// Without an account code, the id is shown.
std::string account_label(const Account& account) { return account.account_code.value_or(account.id); }

// A missing paper flag counts as live.
std::string account_badge(const Account& account) {
    return account.paper_money.value_or(false) ? "PAPER" : "LIVE";
}

}  // namespace pelbrook::tui
