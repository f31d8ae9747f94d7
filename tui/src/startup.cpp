/*
 * Runs the program's start-up up to the main loop: it parses the command line, picks the
 * configuration path, reads and parses the file, moves plain-text credentials out of it and opens
 * the debug log. Loading is done by hand with POSIX calls, so that a missing file, a read error,
 * text that is not UTF-8 and a parse error each get their own message that names the file. Any
 * failure is printed as one "Config error:" line and becomes exit status 1. A missing file is
 * reported, not created.
 */
#include "tui/src/startup.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "core/src/diagnostics.hpp"
#include "tui/src/debug_log.hpp"

namespace pelbrook::tui {

// count() separates a given empty value from an absent option.
std::expected<Cli, int> parse_cli(int argc, char** argv) {
    CLI::App app{"Pelbrook Trader TUI", "pelbrook-tui"};
    std::string config;
    std::string debug_log;
    auto* config_option = app.add_option("-c,--config", config, "Path to config file")->type_name("CONFIG");
    auto* debug_log_option = app.add_option("--debug-log", debug_log,
                                            "Write debug logs to this file (overrides config tui.debug_log)")
                                 ->type_name("DEBUG_LOG");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Whatever status app.exit returns for the parse error is passed straight back as the exit
        // status.
        return std::unexpected(app.exit(e));
    }
    Cli cli;
    if (config_option->count() > 0) cli.config = std::move(config);
    if (debug_log_option->count() > 0) cli.debug_log = std::move(debug_log);
    return cli;
}

Result<std::filesystem::path> choose_config_path(const Cli& cli) {
    if (cli.config) return std::filesystem::path(*cli.config);
    return default_config_path();
}

namespace {

// Turns an errno value into the system's message through the generic category.
std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

// The whole file, or the operating system's error text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
    // O_CLOEXEC keeps the descriptor from being inherited by programs the process starts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error(errno));
    std::string text;
    char buffer[16384];
    for (;;) {
        // The file is read in 16 KiB pieces until read returns 0 at end of file. A read
        // interrupted by a signal is tried again instead of failing.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved before close, because close may change it.
            const int code = errno;
            ::close(fd);
            return std::unexpected(os_error(code));
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace

// The file is checked in stages: stat, then a full read, then UTF-8, then parsing. The first stage
// that fails decides the message.
Result<Config> load_config_file(const std::filesystem::path& path) {
    const std::string shown = path.string();
    struct stat metadata {};
    // Any stat failure, permission problems included, is reported as "not found".
    if (::stat(path.c_str(), &metadata) != 0) {
        return fail(Error::config(
            fmt::format("Config file not found: {}. Copy config.example.toml to {}", shown, shown)));
    }

    auto text = read_file(path);
    if (!text) return fail(Error::config(fmt::format("Failed to read {}: {}", shown, text.error())));
    // The UTF-8 check runs on the whole text before the parser sees it.
    if (!is_valid_utf8(*text)) {
        return fail(
            Error::config(fmt::format("Failed to read {}: stream did not contain valid UTF-8", shown)));
    }

    auto config = parse_config(*text);
    if (!config) {
        return fail(Error::config(fmt::format("Failed to parse {}: {}", shown, config.error().message())));
    }
    return config;
}

void migrate_credentials(Config& config, const std::filesystem::path& path) {
    auto username = std::exchange(config.broker.username, std::nullopt);
    auto password = std::exchange(config.broker.password, std::nullopt);
    // Both credentials must be present and non-empty; otherwise they are dropped from memory and
    // the file is left as it is.
    if (!username || !password || username->empty() || password->empty()) return;
    if (!save_credentials(*username, *password)) return;
    const std::string target = path.string();
    (void)config.save(is_valid_utf8(target) ? target : std::string());
}

// The command line takes precedence over the configuration, which takes precedence over having no
// log.
void open_debug_log(const Cli& cli, const Config& config) {
    if (cli.debug_log) {
        init_debug_log(*cli.debug_log);
    } else if (config.tui.debug_log) {
        init_debug_log(*config.tui.debug_log);
    }
}

// A failure to choose the path and a failure to load the file end in the same Result, so both
// print through one place. The path is only moved out after the load has succeeded, which means it
// was chosen.
std::expected<Startup, int> startup(int argc, char** argv) {
    auto cli = parse_cli(argc, argv);
    if (!cli) return std::unexpected(cli.error());

    auto path = choose_config_path(*cli);
    auto config = path ? load_config_file(*path) : Result<Config>(fail(path.error()));
    if (!config) {
        // display() supplies the text, so the message printed is the error's own display form.
        std::fputs(fmt::format("Config error: {}\n", config.error().display()).c_str(), stderr);
        return std::unexpected(1);
    }
    Startup started{std::move(*cli), std::move(*config), std::move(*path)};
    migrate_credentials(started.config, started.config_path);
    open_debug_log(started.cli, started.config);
    return started;
}
}  // namespace pelbrook::tui
