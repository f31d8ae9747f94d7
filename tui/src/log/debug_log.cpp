#include "tui/src/log/debug_log.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "core/src/diagnostics.hpp"

namespace pelbrook::tui {
namespace {

// One open file behind one lock. Never destroyed, so detached threads may log while the process
// exits.
struct DebugLog {
    std::mutex mutex;
    int fd = -1;
};

DebugLog& debug_log_file() {
    static DebugLog* const log = new DebugLog;
    return *log;
}

std::string expand_home(std::string_view path) {
    if (!path.starts_with("~/")) return std::string(path);
    const char* home = std::getenv("HOME");
    const std::string base = home != nullptr && is_valid_utf8(home) ? home : ".";
    return fmt::format("{}/{}", base, path.substr(2));
}

}  // namespace

void init_debug_log(std::string_view path) {
    const std::filesystem::path file = expand_home(path);
    if (file.has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;

    DebugLog& log = debug_log_file();
    std::lock_guard lock(log.mutex);
    if (log.fd >= 0) ::close(log.fd);
    log.fd = fd;
}

void debug_log_line(std::string_view line) {
    // Lines carry text from brokers: it is made printable so that reading the log never drives
    // the reader's terminal.
    std::string text = printable(line);
    text += '\n';
    DebugLog& log = debug_log_file();
    std::lock_guard lock(log.mutex);
    if (log.fd < 0) return;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(log.fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

bool debug_log_enabled() {
    DebugLog& log = debug_log_file();
    std::lock_guard lock(log.mutex);
    return log.fd >= 0;
}

}  // namespace pelbrook::tui
