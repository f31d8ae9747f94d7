// Writing the configuration file. Keys are written in a fixed order by hand (the TOML library
// sorts them); credentials are never written.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/src/config.hpp"
#include "core/src/diagnostics.hpp"

namespace pelbrook {
namespace {

struct SerializeFailure {
    std::string message;
};

std::string quoted(std::string_view text, std::string_view key) {
    if (!is_valid_utf8(text)) throw SerializeFailure{fmt::format("`{}` is not valid UTF-8", key)};
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += fmt::format("\\u{:04X}", byte);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string number(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

class Writer {
public:
    void text(std::string_view key, std::string_view value) {
        out_ += fmt::format("{} = {}\n", key, quoted(value, key));
    }
    void optional_text(std::string_view key, const std::optional<std::string>& value) {
        if (value) text(key, *value);
    }
    void optional_number(std::string_view key, const std::optional<double>& value) {
        if (value) out_ += fmt::format("{} = {}\n", key, number(*value));
    }
    void raw(std::string_view key, std::string_view value) { out_ += fmt::format("{} = {}\n", key, value); }
    void header(std::string_view line) {
        if (!out_.empty()) out_ += '\n';
        out_ += line;
        out_ += '\n';
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

std::string build_text(const Config& config) {
    Writer w;
    // A top-level key must come before the first table.
    w.optional_text("theme", config.theme);
    // No [[hotkeys]] tables would read back as the default bindings: say "none" explicitly.
    if (config.hotkeys.empty()) w.raw("hotkeys", "[]");

    w.header("[broker]");
    w.text("broker_type", broker_type_name(config.broker.broker_type));
    w.text("base_url", config.broker.base_url);
    w.optional_text("gateway_address", config.broker.gateway_address);
    if (config.broker.client_id) w.raw("client_id", fmt::format("{}", *config.broker.client_id));

    w.header("[account]");
    w.optional_text("id", config.account.id);
    w.raw("allow_live", config.account.allow_live ? "true" : "false");

    w.header("[tui]");
    if (config.tui.refresh_ms > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw SerializeFailure{"`refresh_ms` is out of range for a TOML integer"};
    }
    w.raw("refresh_ms", fmt::format("{}", config.tui.refresh_ms));
    w.optional_text("debug_log", config.tui.debug_log);

    for (const auto& binding : config.hotkeys) {
        w.header("[[hotkeys]]");
        w.text("key", binding.key);
        w.text("action", binding.action);
        w.optional_number("quantity", binding.quantity);
        w.optional_number("price_offset", binding.price_offset);
    }
    return w.take();
}

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

// Follows a chain of symlinks so that saving replaces the file the link points at and keeps the
// link itself.
Result<std::filesystem::path> final_target(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
        fs::path next = fs::read_symlink(current, ec);
        if (ec)
            return fail(Error::config(fmt::format("Failed to write {}: {}", path.string(), ec.message())));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return fail(Error::config(fmt::format("Failed to write {}: {}", path.string(), os_error(ELOOP))));
}

// Writes `text` to a new file beside `target`, flushes it and renames it over `target`. The
// previous file stays as it was until the rename, which replaces it in one step.
std::optional<std::string> replace_file(const std::filesystem::path& target, std::string_view text) {
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    std::string temp = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return os_error(errno);

    // Keep the mode of the file being replaced; a new file stays private to the user (0600).
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;

    auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temp.c_str());
        return os_error(code);
    };
    if (replacing && ::fchmod(fd, existing.st_mode & 07777) != 0) return abandon(errno);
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
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return os_error(code);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return os_error(code);
    }
    // Make the rename itself durable; the new contents are already in place either way.
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return std::nullopt;
}

}  // namespace

Result<std::string> serialize_config(const Config& config) {
    try {
        return build_text(config);
    } catch (const SerializeFailure& e) {
        return fail(Error::config(fmt::format("Failed to serialize config: {}", e.message)));
    }
}

Result<void> Config::save(std::string_view path) const {
    std::filesystem::path target;
    if (path.empty()) {
        auto default_path = default_config_path();
        if (!default_path) return fail(default_path.error());
        target = std::move(*default_path);
    } else {
        target = std::filesystem::path(path);
    }

    if (target.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) {
            return fail(Error::config(fmt::format("Failed to create config directory {}: {}",
                                                  target.parent_path().string(), ec.message())));
        }
    }

    auto text = serialize_config(*this);
    if (!text) return fail(text.error());

    auto file = final_target(target);
    if (!file) return fail(file.error());
    if (auto problem = replace_file(*file, *text)) {
        return fail(Error::config(fmt::format("Failed to write {}: {}", target.string(), *problem)));
    }
    return {};
}

}  // namespace pelbrook
