/*
 * Routes diagnostic lines either to standard error or to one process-wide log file that is rotated
 * by size. A single lazily allocated LogFile holds the descriptor, path, limit, byte count and
 * warning count, and every public function takes its mutex before touching them.
 * open_diagnostic_log swaps in a new descriptor. write_diagnostic stamps each line with the time,
 * rotates the file when the entry would pass the limit, and writes the entry whole.
 */
#include "core/src/diagnostic_log.hpp"

#include "core/src/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include <date/date.h>
#include <fmt/format.h>

#include "core/src/diagnostics.hpp"

namespace pelbrook {
namespace {

// Loops because write may store fewer bytes than asked. EINTR is retried; any other error or a
// zero-byte write drops the rest of the text.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The open file behind one lock. Never destroyed, so detached threads may write while the
// process exits.
struct LogFile {
    std::mutex mutex;
    int fd = -1;
    std::filesystem::path path;
    std::uintmax_t limit = diagnostic_log_limit;
    // Bytes taken to be in the current file, seeded from fstat at open and advanced by each entry,
    // so rotation needs no stat per line.
    std::uintmax_t size = 0;
    // Counts every warning, whether or not a file is open.
    std::size_t warnings = 0;
};

LogFile& log_file() {
    static LogFile* const log = new LogFile;
    return *log;
}

// Opens `path` for appending, owner-only whatever mode an existing file had.
std::expected<int, std::string> open_owner_only(const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; O_CLOEXEC
    // keeps the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(std::strerror(errno));
    // The 0600 given to open applies only when the file is created, so an existing file's mode is
    // set here.
    if (::fchmod(fd, 0600) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(fd);
        return std::unexpected(reason);
    }
    return fd;
}

std::uintmax_t file_size(int fd) {
    struct stat st {};
    // A failed fstat counts as an empty file.
    return ::fstat(fd, &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

// Called with the lock held: starts a new file when `incoming` bytes would pass the limit.
void rotate_if_needed(LogFile& log, std::size_t incoming) {
    // An empty file is never rotated, so a single entry larger than the limit still lands in it.
    // Example: 20 bytes under the 5 MiB limit, a 40-byte entry rotates first.
    if (log.size == 0 || log.size + incoming <= log.limit) return;
    std::filesystem::path older = log.path;
    older += ".1";
    std::error_code ignored;
    // The rename replaces any earlier "<path>.1", and its failure is ignored.
    std::filesystem::rename(log.path, older, ignored);
    auto fresh = open_owner_only(log.path);
    if (!fresh) return;  // keep writing to the renamed file rather than lose lines
    ::close(log.fd);
    log.fd = *fresh;
    log.size = 0;
}

std::string timestamp() {
    const auto now =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    // The time point is in milliseconds, so %T prints seconds with three decimals; Z marks UTC,
    // which system_clock gives.
    return date::format("%FT%TZ", now);
}

}  // namespace

std::filesystem::path default_diagnostic_log_path() {
    const auto dir = default_state_dir();
    // Without a state directory, the log goes under ./.local/state/pelbrook relative to the
    // working directory.
    return (dir ? *dir : std::filesystem::path(".") / ".local" / "state" / "pelbrook") / "pelbrook.log";
}

Result<void> open_diagnostic_log(const std::filesystem::path& path, std::uintmax_t limit) {
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) {
            return fail(Error::io(fmt::format("Failed to create the log directory {}: {}",
                                              path.parent_path().string(), ec.message())));
        }
    }
    // Opened before the lock is taken, so a failure leaves the previous destination and state
    // untouched.
    auto fd = open_owner_only(path);
    if (!fd) return fail(Error::io(fmt::format("Failed to open the log {}: {}", path.string(), fd.error())));
    LogFile& log = log_file();
    std::lock_guard lock(log.mutex);
    // A log that was already open is closed, so reopening does not leak descriptors.
    if (log.fd >= 0) ::close(log.fd);
    log.fd = *fd;
    log.path = path;
    log.limit = limit;
    log.size = file_size(*fd);
    return {};
}

std::optional<std::filesystem::path> diagnostic_log_path() {
    LogFile& log = log_file();
    std::lock_guard lock(log.mutex);
    if (log.fd < 0) return std::nullopt;
    return log.path;
}

std::size_t diagnostic_warnings() {
    LogFile& log = log_file();
    std::lock_guard lock(log.mutex);
    return log.warnings;
}

std::optional<std::string> diagnostic_log_note() {
    LogFile& log = log_file();
    std::lock_guard lock(log.mutex);
    if (log.fd < 0 || log.warnings == 0) return std::nullopt;
    return fmt::format("Diagnostics were written to {}", printable(log.path.string()));
}

void write_diagnostic(std::string_view line, DiagnosticLevel level) {
    // Made printable outside the lock, which keeps the locked section short.
    const std::string text = printable(line);
    LogFile& log = log_file();
    std::lock_guard lock(log.mutex);
    const bool warning = level == DiagnosticLevel::Warning;
    if (warning) ++log.warnings;
    if (log.fd >= 0) {
        // The timestamp and newline are part of the size that decides rotation.
        const std::string entry = fmt::format("{} {}\n", timestamp(), text);
        rotate_if_needed(log, entry.size());
        write_all(log.fd, entry);
        log.size += entry.size();
    }
    // Standard error gets the line without a timestamp: every line while no file is open, and
    // warnings always.
    if (log.fd < 0 || warning) write_all(STDERR_FILENO, text + "\n");
}

}  // namespace pelbrook
