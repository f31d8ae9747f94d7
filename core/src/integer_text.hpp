#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace pelbrook {

// An id or count as text: an optional sign, then decimal digits only ("+007", "-12"), within the
// range of Int. Spaces, fractions, exponents and a second sign are refused.
template <std::signed_integral Int>
std::optional<Int> parse_signed_integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
    if (!negative) {
        if (magnitude > largest) return std::nullopt;
        return static_cast<Int>(magnitude);
    }
    if (magnitude > largest + 1) return std::nullopt;
    // The most negative value has no positive twin: step there from one above it.
    if (magnitude == largest + 1) return std::numeric_limits<Int>::min();
    return static_cast<Int>(-static_cast<Int>(magnitude));
}

}  // namespace pelbrook
