#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/src/config.hpp"
#include "core/src/error.hpp"

namespace pelbrook::tui {

// The parsed command line.
struct Cli {
    std::optional<std::string> config;     // -c / --config
    std::optional<std::string> debug_log;  // --debug-log; wins over tui.debug_log
};

// What start-up hands to the main loop.
struct Startup {
    Cli cli;
    Config config;  // loaded, credentials already taken out
    std::filesystem::path config_path;
};

// Parses the command line. On `--help` or a bad command line the parser's text has been printed
// and the error side holds the exit status.
std::expected<Cli, int> parse_cli(int argc, char** argv);

// `--config` when given, else the default path.
Result<std::filesystem::path> choose_config_path(const Cli& cli);

// Reads and parses the file, with the exact start-up messages for a missing, unreadable, non-UTF-8
// or invalid file.
Result<Config> load_config_file(const std::filesystem::path& path);

// Takes the plain-text credentials out of `config`. When both were present and non-empty they go
// to the credential store and, only once it has them, the file at `path` is rewritten without
// them. Failures are silent: start-up goes on either way.
void migrate_credentials(Config& config, const std::filesystem::path& path);

// Opens the debug log named by `--debug-log`, else by tui.debug_log, else none.
void open_debug_log(const Cli& cli, const Config& config);

// The start-up sequence up to the main loop: command line, configuration, credential migration,
// debug log. On failure the message is already on standard error and the error side holds the
// exit status.
std::expected<Startup, int> startup(int argc, char** argv);

}  // namespace pelbrook::tui
