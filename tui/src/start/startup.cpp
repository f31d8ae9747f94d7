/*
 * Runs the program's start-up up to the main loop: it parses the command line, picks the
 * configuration path, creates a starter file when the default one is absent, loads and validates
 * the file, moves plain-text credentials out of it, opens the debug log and reports the file's
 * warnings. load_config_file goes past the core loader and also tries the hotkey table and key
 * bindings, so a file that would fail in initial_app is refused before the screen starts. Each
 * failure is printed once, as a "Config error:" line, and becomes exit status 1. startup_status
 * turns the finished Startup into the main screen's first status text.
 */
#include "tui/src/start/startup.hpp"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <sys/stat.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <CLI/CLI.hpp>

#include "core/src/diagnostics.hpp"
#include "tui/src/input/keys.hpp"
#include "tui/src/keymap/hotkey_table.hpp"
#include "tui/src/keymap/key_bindings.hpp"
#include "tui/src/log/debug_log.hpp"

namespace pelbrook::tui {

// Each option is bound to a local string, and count() decides whether it was given. An empty value
// such as `-c ""` still sets cli.config, only to an empty string.
std::expected<Cli, int> parse_cli(int argc, char** argv) {
    CLI::App app{"Pelbrook Trader TUI", "pelbrook-tui"};
    std::string config;
    std::string debug_log;
    auto* config_option = app.add_option("-c,--config", config, "Path to config file")->type_name("CONFIG");
    auto* debug_log_option = app.add_option("--debug-log", debug_log,
                                            "Write debug logs to this file (overrides config tui.debug_log)")
                                 ->type_name("DEBUG_LOG");
    // The version flag ends parsing by throwing, which lands in the catch below, where app.exit
    // prints the text and returns 0.
    app.set_version_flag("--version", "pelbrook-tui " PELBROOK_VERSION, "Print the version and exit");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version end well; every usage error is status 2, as for other programs.
        return std::unexpected(app.exit(e) == 0 ? 0 : 2);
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

// Three checks follow the core loader's own: each hotkey's key on its own, so the message can name
// the entry; the table as a whole; and the main-key bindings. Their results are thrown away here,
// because initial_app reads them again from the same Config. Example: a third entry whose key does
// not parse gives "Failed to parse <path>: hotkeys[2] (key …): not a key (…)".
Result<ConfigLoad> load_config_file(const std::filesystem::path& path) {
    auto loaded = load_config(path);
    if (!loaded) return loaded;
    const auto& config = loaded->config;
    for (std::size_t i = 0; i < config.hotkeys.size(); ++i) {
        if (parse_hotkey(config.hotkeys[i].key)) continue;
        return fail(Error::config(fmt::format("Failed to parse {}: hotkeys[{}] (key {}): not a key ({})", path.string(),
                                              i, debug_text(config.hotkeys[i].key), key_names_help)));
    }
    const auto hotkeys = read_hotkeys(config.hotkeys);
    if (!hotkeys) return fail(Error::config(fmt::format("Failed to parse {}: {}", path.string(), hotkeys.error())));
    // Only the error side matters here; the bound keys themselves are built again in initial_app.
    if (auto keys = bind_main_keys(default_main_keys(), config.keys, *hotkeys); !keys) {
        return fail(Error::config(fmt::format("Failed to parse {}: {}", path.string(), keys.error())));
    }
    return loaded;
}

// std::exchange empties both fields in every case, so the Config that is returned has no
// credentials even when only one was set or the store refused them. The file keeps them until a
// save succeeds.
void migrate_credentials(Config& config, const std::filesystem::path& path) {
    auto username = std::exchange(config.broker.username, std::nullopt);
    auto password = std::exchange(config.broker.password, std::nullopt);
    if (!username || !password || username->empty() || password->empty()) return;
    if (!save_credentials(*username, *password)) return;
    const std::string target = path.string();
    (void)config.save(is_valid_utf8(target) ? target : std::string());
}

// The command line wins; an empty configuration value is still opened, because only absence is
// tested.
void open_debug_log(const Cli& cli, const Config& config) {
    if (cli.debug_log) {
        init_debug_log(*cli.debug_log);
    } else if (config.tui.debug_log) {
        init_debug_log(*config.tui.debug_log);
    }
}

// The first-start hint takes precedence over warnings. Otherwise warnings are joined with "; ", so
// "a" and "b" give "Config warning: a; b", and no warnings give "".
std::string startup_status(const Startup& started) {
    if (started.first_start) {
        return fmt::format("New configuration at {} — enter your broker, then Enter to save",
                           started.config_path.string());
    }
    if (started.warnings.empty()) return "";
    return fmt::format("Config warning: {}", fmt::join(started.warnings, "; "));
}

namespace {

// A configuration error's own message: the "Config error: " the line starts with says the rest.
int config_failure(const Error& error) {
    std::fputs(fmt::format("Config error: {}\n", error.message()).c_str(), stderr);
    return 1;
}

// lstat does not follow links, so a dangling symbolic link counts as present. Only ENOENT counts
// as missing, so a permission error is also treated as present, and the load that follows reports
// it.
bool is_missing(const std::filesystem::path& path) {
    struct stat metadata {};
    return ::lstat(path.c_str(), &metadata) != 0 && errno == ENOENT;
}

}  // namespace

// The order matters: credentials come out before the debug log opens, and the warnings are written
// after it opens, so they also reach the debug log.
std::expected<Startup, int> startup(int argc, char** argv) {
    auto cli = parse_cli(argc, argv);
    if (!cli) return std::unexpected(cli.error());

    auto path = choose_config_path(*cli);
    if (!path) return std::unexpected(config_failure(path.error()));
    // Only the default location gets a file of its own; a path given with -c names a file the
    // user expects to exist.
    const bool first_start = !cli->config && is_missing(*path);
    // A starter file is created only on a first start; the load below then reads it like any other
    // file.
    if (first_start) {
        if (auto created = create_starter_config(*path); !created) {
            return std::unexpected(config_failure(created.error()));
        }
    }
    auto loaded = load_config_file(*path);
    if (!loaded) return std::unexpected(config_failure(loaded.error()));

    Startup started{std::move(*cli), std::move(loaded->config), std::move(*path), std::move(loaded->warnings),
                    first_start};
    // This works on the copy in started, so the Config handed to the main loop is the one without
    // credentials.
    migrate_credentials(started.config, started.config_path);
    open_debug_log(started.cli, started.config);
    // Each warning goes both to standard error and to the debug log, and names the file;
    // startup_status later shows them again on screen without the path.
    for (const auto& warning : started.warnings) {
        const std::string line = fmt::format("Config warning: {}: {}", started.config_path.string(), warning);
        std::fputs((line + "\n").c_str(), stderr);
        debug_log_line(line);
    }
    return started;
}

}  // namespace pelbrook::tui
