// Reading the configuration file from disk: a regular file of bounded size only, so that a
// FIFO, a device or a huge file named on the command line can neither block nor exhaust memory.
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/src/config.hpp"
#include "core/src/config_read.hpp"
#include "core/src/diagnostics.hpp"

namespace pelbrook {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The whole file, or why it cannot be read.
std::expected<std::string, std::string> read_bounded(const std::filesystem::path& path) {
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return std::unexpected(os_error_text(errno));
    struct stat metadata {};
    if (::fstat(fd.get(), &metadata) != 0) return std::unexpected(os_error_text(errno));
    if (S_ISDIR(metadata.st_mode)) return std::unexpected(os_error_text(EISDIR));
    if (!S_ISREG(metadata.st_mode)) return std::unexpected("not a regular file");
    const auto too_large = fmt::format("larger than {} bytes", max_config_bytes);
    if (static_cast<std::uintmax_t>(metadata.st_size) > max_config_bytes) return std::unexpected(too_large);

    // The file may grow while it is read: read one byte past the limit to notice.
    std::string text(max_config_bytes + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + size, text.size() - size);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        size += static_cast<std::size_t>(n);
    }
    if (size > max_config_bytes) return std::unexpected(too_large);
    text.resize(size);
    return text;
}

}  // namespace

Result<std::string> read_config_source(const std::filesystem::path& path) {
    const std::string shown = path.string();
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0) {
        return fail(Error::config(fmt::format("Config file not found: {}", shown)));
    }
    auto text = read_bounded(path);
    if (!text) return fail(Error::config(fmt::format("Failed to read {}: {}", shown, text.error())));
    if (!is_valid_utf8(*text)) {
        return fail(
            Error::config(fmt::format("Failed to read {}: stream did not contain valid UTF-8", shown)));
    }
    return std::move(*text);
}

Result<ConfigLoad> load_config(const std::filesystem::path& path) {
    auto text = read_config_source(path);
    if (!text) return fail(text.error());
    auto loaded = read_config(*text);
    if (!loaded) {
        return fail(
            Error::config(fmt::format("Failed to parse {}: {}", path.string(), loaded.error().message())));
    }
    return loaded;
}

}  // namespace pelbrook
