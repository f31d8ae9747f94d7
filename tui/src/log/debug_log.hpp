#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace pelbrook::tui {

// The front end's process-wide debug log: one optional open file behind one lock. Any thread may
// write to it.

// Opens `path` for appending (a leading "~/" means $HOME, or "." when HOME is unset), creating
// the file and its missing directories, and makes it the log, closing the previous one. When the
// file cannot be opened nothing changes and nothing is reported.
void init_debug_log(std::string_view path);

// Appends `line`, made printable (see pelbrook::printable), and a newline when a log is open;
// otherwise drops it. Write errors are ignored.
void debug_log_line(std::string_view line);

// Whether a log file is open (lets callers skip building lines nobody will read).
bool debug_log_enabled();

template <typename... Args>
void debug_log(fmt::format_string<Args...> format, Args&&... args) {
    if (debug_log_enabled()) debug_log_line(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace pelbrook::tui
