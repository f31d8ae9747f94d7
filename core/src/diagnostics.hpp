#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelbrook {

// Whether PELBROOK_DEBUG is set (an empty value counts; a value that is not valid UTF-8 does
// not). Read once per process.
bool debug_enabled();

// Writes one diagnostic line (a newline is added) to standard error as a single write, so lines
// from different threads never interleave.
void diag_line(std::string_view line);

// diag_line only when debug_enabled().
void debug_line(std::string_view line);

// Values in debug form, as the diagnostic lines show them: texts quoted and escaped, optional
// values as Some(...) or None, lists in brackets, maps in braces.
std::string debug_text(std::string_view text);
std::string debug_double(double value);
std::string debug_opt(const std::optional<std::string>& value);
std::string debug_opt(const std::optional<double>& value);
std::string debug_opt(const std::optional<std::int64_t>& value);
std::string debug_opt(const std::optional<bool>& value);
std::string debug_list(const std::vector<std::string>& values);
std::string debug_opt(const std::optional<std::map<std::string, std::string>>& value);

bool is_valid_utf8(std::string_view text);

}  // namespace pelbrook
