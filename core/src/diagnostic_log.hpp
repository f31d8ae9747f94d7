#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/error.hpp"

namespace pelbrook {

// The process-wide destination of diagnostic lines (diag_line, diag_warning, debug_line). Until a
// log file is opened every line goes to standard error. Once one is open, routine lines go only
// to the file, so they never reach the user's shell; warnings go to the file and to standard error.

// $XDG_STATE_HOME/pelbrook/pelbrook.log, or $HOME/.local/state/pelbrook/pelbrook.log when
// XDG_STATE_HOME is unset or not an absolute path ("." in place of an unset HOME).
std::filesystem::path default_diagnostic_log_path();

inline constexpr std::uintmax_t diagnostic_log_limit = 5 * 1024 * 1024;

// Makes `path` the diagnostic log: missing directories are created (0700), the file is created
// 0600 and appended to. When a line would take it past `limit` bytes it is renamed to
// "<path>.1" (replacing the older one) and a new file is begun. On failure lines keep going
// where they went before.
Result<void> open_diagnostic_log(const std::filesystem::path& path,
                                 std::uintmax_t limit = diagnostic_log_limit);

// The open log's path, if any.
std::optional<std::filesystem::path> diagnostic_log_path();

// How many warnings were written since the process started.
std::size_t diagnostic_warnings();

// What the user is told after the screen is gone when there were warnings and a log is open:
// "Diagnostics were written to <path>". Nothing otherwise.
std::optional<std::string> diagnostic_log_note();

enum class DiagnosticLevel { Routine, Warning };

// One line, made printable, to where `level` sends it (see above).
void write_diagnostic(std::string_view line, DiagnosticLevel level);

}  // namespace pelbrook
