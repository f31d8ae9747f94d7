#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
    // What the file had that the program does not know, each one line.
    std::vector<std::string> warnings;
    // No configuration existed: a starter file was created and wants filling in.
    bool first_start = false;
};

// Parses the command line. On `--help`, `--version` or a bad command line the parser's text has
// been printed and the error side holds the exit status (0, or 2 for a usage error).
std::expected<Cli, int> parse_cli(int argc, char** argv);

// `--config` when given, else the default path.
Result<std::filesystem::path> choose_config_path(const Cli& cli);

// Reads and checks the file: the core's reading rules, and every hotkey's key a key the program
// can match. Messages name the file.
Result<ConfigLoad> load_config_file(const std::filesystem::path& path);

// Takes the plain-text credentials out of `config`. When both were present and non-empty they go
// to the credential store and, only once it has them, the file at `path` is rewritten without
// them. Failures are silent: start-up goes on either way.
void migrate_credentials(Config& config, const std::filesystem::path& path);

// Opens the debug log named by `--debug-log`, else by tui.debug_log, else none.
void open_debug_log(const Cli& cli, const Config& config);

// The status line the main screen starts with: the first-start hint or the file's warnings;
// empty when there is nothing to say.
std::string startup_status(const Startup& started);

// The start-up sequence up to the main loop: command line, configuration (created at the
// default path when there is none), credential migration, debug log. On failure the message is
// already on standard error and the error side holds the exit status.
std::expected<Startup, int> startup(int argc, char** argv);

}  // namespace pelbrook::tui
