// Where the program keeps its files: the XDG base directories when they are set, else the
// usual folders under HOME.
#include <cstdlib>

#include "core/src/config.hpp"
#include "core/src/diagnostics.hpp"

namespace pelbrook {
namespace {

namespace fs = std::filesystem;

// The variable's value when it is an absolute path; the base directory rules ignore the rest.
std::optional<fs::path> xdg_dir(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    fs::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<fs::path> home_dir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !is_valid_utf8(home)) return std::nullopt;
    return fs::path(home);
}

// `$variable/pelbrook`, else `$HOME/{fallback}/pelbrook`.
std::optional<fs::path> base_dir(const char* variable, const fs::path& fallback) {
    if (auto dir = xdg_dir(variable)) return *dir / "pelbrook";
    if (auto home = home_dir()) return *home / fallback / "pelbrook";
    return std::nullopt;
}

Error no_home() { return Error::config("Cannot determine home directory"); }

}  // namespace

Result<fs::path> default_config_path() {
    auto dir = base_dir("XDG_CONFIG_HOME", ".config");
    if (!dir) return fail(no_home());
    return *dir / "config.toml";
}

fs::path default_journal_path() {
    auto dir = base_dir("XDG_DATA_HOME", fs::path(".local") / "share");
    return dir.value_or(fs::path(".") / ".local" / "share" / "pelbrook") / "orders.db";
}

Result<fs::path> default_state_dir() {
    auto dir = base_dir("XDG_STATE_HOME", fs::path(".local") / "state");
    if (!dir) return fail(no_home());
    return *dir;
}

}  // namespace pelbrook
