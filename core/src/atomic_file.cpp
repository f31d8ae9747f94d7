/*
 * Writes files atomically on POSIX. write_temp creates a unique hidden file beside the target,
 * sets its mode, and writes and fsyncs the text. replace_file renames that file over the target,
 * while create_file hard-links it to the target's name; both then fsync the directory.
 * final_target resolves symlinks so the linked file is the one replaced. Failures come back as the
 * operating system's error text, and the temporary file is removed.
 */
#include "core/src/atomic_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace pelbrook {
namespace {

namespace fs = std::filesystem;

// A bare file name has no parent path, so the current directory is used.
fs::path parent_of(const fs::path& target) { return target.has_parent_path() ? target.parent_path() : "."; }

// A flushed temporary file beside `target` holding `text`, with `mode`; its path, or the reason.
std::expected<std::string, std::string> write_temp(const fs::path& target, std::string_view text,
                                                   mode_t mode) {
    // Example: "conf/app.toml" gives "conf/.app.toml.tmp-XXXXXX", whose X's mkstemp fills in
    // place. Staying in the target's directory keeps the later rename or link on one file system.
    std::string temp = (parent_of(target) / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::unexpected(os_error_text(errno));
    auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(os_error_text(code));
    };
    if (::fchmod(fd, mode) != 0) return abandon(errno);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return abandon(errno);
    // close can report a delayed write error. The descriptor is gone by then, so abandon, which
    // closes it again, is not used.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return std::unexpected(os_error_text(code));
    }
    return temp;
}

// Makes a new name in `dir` durable; the contents are in place either way.
void sync_dir(const fs::path& dir) {
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}

}  // namespace

Result<fs::path> final_target(const fs::path& path) {
    fs::path current = path;
    // A chain longer than 40 hops, such as a loop of links, ends with ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
        fs::path next = fs::read_symlink(current, ec);
        if (ec)
            return fail(Error::config(fmt::format("Failed to write {}: {}", path.string(), ec.message())));
        // A relative link target is resolved against the directory holding the link.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return fail(Error::config(fmt::format("Failed to write {}: {}", path.string(), os_error_text(ELOOP))));
}

std::optional<std::string> replace_file(const fs::path& target, std::string_view text) {
    struct stat existing {};
    // Only the permission bits of an existing target are kept; stat follows links.
    const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0600;
    auto temp = write_temp(target, text, mode);
    if (!temp) return temp.error();
    if (::rename(temp->c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp->c_str());
        return os_error_text(code);
    }
    sync_dir(parent_of(target));
    return std::nullopt;
}

std::optional<std::string> create_file(const fs::path& target, std::string_view text) {
    auto temp = write_temp(target, text, 0600);
    if (!temp) return temp.error();
    // A link, unlike a rename, never replaces a file that appeared meanwhile.
    const int linked = ::link(temp->c_str(), target.c_str());
    // errno is saved before unlink can overwrite it.
    const int code = errno;
    ::unlink(temp->c_str());
    if (linked != 0) return os_error_text(code);
    sync_dir(parent_of(target));
    return std::nullopt;
}

std::optional<std::string> create_private_dirs(const fs::path& dir) {
    if (dir.empty()) return std::nullopt;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return std::nullopt;
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (auto problem = create_private_dirs(dir.parent_path())) return problem;
    }
    if (::mkdir(dir.c_str(), 0700) != 0) {
        if (errno != EEXIST) return os_error_text(errno);
        // Made meanwhile by someone else is fine; a file in the way is not.
        if (!fs::is_directory(dir, ec)) return os_error_text(ENOTDIR);
    }
    return std::nullopt;
}

}  // namespace pelbrook
