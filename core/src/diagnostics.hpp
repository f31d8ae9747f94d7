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

// Writes one routine diagnostic line: to the diagnostic log once one is open
// (open_diagnostic_log), otherwise to standard error. The line is made printable first, and each
// line is one write, so lines from different threads never interleave.
void diag_line(std::string_view line);

// Writes a warning or error: to the diagnostic log when one is open and, in every case, to
// standard error, where the user sees it once the screen is gone.
void diag_warning(std::string_view line);

// diag_line only when debug_enabled().
void debug_line(std::string_view line);

// `text` safe to show on a terminal or in a log: control characters (C0, DEL, C1, so also ESC)
// become \xNN, bytes that are not valid UTF-8 become U+FFFD. Printable text comes back unchanged.
std::string printable(std::string_view text);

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
