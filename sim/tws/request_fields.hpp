#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Reading the fields of a client's request; a missing or malformed field reads as empty or 0.
namespace pelbrook::sim {

inline int int_field(const std::vector<std::string>& f, std::size_t i) {
    int value = 0;
    if (i < f.size()) std::from_chars(f[i].data(), f[i].data() + f[i].size(), value);
    return value;
}

inline std::optional<double> double_field(const std::vector<std::string>& f, std::size_t i) {
    if (i >= f.size() || f[i].empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(f[i].data(), f[i].data() + f[i].size(), value);
    if (ec != std::errc()) return std::nullopt;
    return value;
}

inline std::string text_field(const std::vector<std::string>& f, std::size_t i) {
    return i < f.size() ? f[i] : std::string();
}

}  // namespace pelbrook::sim
