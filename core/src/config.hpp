#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/error.hpp"

namespace pelbrook {

// Which connector `connect` uses. Written "dxtrade" / "ibkr" in the file.
enum class BrokerType { Dxtrade, Ibkr };

std::string_view broker_type_name(BrokerType type);
// Exact, case-sensitive: "dxtrade" or "ibkr"; anything else is absent.
std::optional<BrokerType> parse_broker_type(std::string_view text);

struct BrokerConfig {
    BrokerType broker_type = BrokerType::Dxtrade;
    std::string base_url;
    std::optional<std::string> gateway_address;
    std::optional<std::int32_t> client_id;
    // Legacy plain-text credentials: read from old files, never written back.
    std::optional<std::string> username;
    std::optional<std::string> password;

    bool operator==(const BrokerConfig&) const = default;
};

struct AccountConfig {
    std::optional<std::string> id;
    bool allow_live = false;

    bool operator==(const AccountConfig&) const = default;
};

// Which trading actions ask for a one-key confirmation first. Written in the file as a list of
// names: `confirm = ["market", "close"]`.
struct ConfirmSet {
    // A market order from the order dialog.
    bool market = true;
    // Closing a whole position at market from the positions table.
    bool close = true;

    bool operator==(const ConfirmSet&) const = default;
};

struct TuiConfig {
    std::uint64_t refresh_ms = 100;
    std::optional<std::string> debug_log;
    ConfirmSet confirm;

    bool operator==(const TuiConfig&) const = default;
};

// `[connection]`: what happens when the link to the broker is lost.
struct ConnectionConfig {
    bool auto_reconnect = true;
    // The longest wait between two reconnect attempts, seconds (1 to 3600).
    std::int64_t reconnect_max_s = 30;

    bool operator==(const ConnectionConfig&) const = default;
};

// `[orders]`: guards on the prices of outgoing orders.
struct OrdersConfig {
    // How far a limit price may lie from the reference price, percent (> 0).
    double max_price_deviation_pct = 5.0;
    // How old a quote may be and still price an order, seconds (> 0).
    double max_quote_age_s = 10.0;

    bool operator==(const OrdersConfig&) const = default;
};

// The actions a hotkey may name.
inline constexpr std::string_view hotkey_actions[] = {"limit_buy", "limit_sell", "close_half",
                                                      "close_position"};

struct HotkeyBinding {
    std::string key;     // e.g. "Shift+!", "Alt+1"
    std::string action;  // one of `hotkey_actions`
    std::optional<double> quantity;
    // The reference price's offset as a price, or as a number of ticks; never both.
    std::optional<double> price_offset;
    std::optional<std::int64_t> offset_ticks;

    bool operator==(const HotkeyBinding&) const = default;
};

// The six bindings used when a file has no `hotkeys` key at all.
std::vector<HotkeyBinding> default_hotkeys();

// One entry of `[keys]`: a main-screen command and the keys that give it instead of its own;
// none unbinds it. Written `refresh = "R"`, `accounts = ["a", "F2"]` or `disconnect = []`.
struct KeyBinding {
    std::string command;
    std::vector<std::string> keys;

    bool operator==(const KeyBinding&) const = default;
};

struct Config {
    BrokerConfig broker;
    AccountConfig account;
    TuiConfig tui;
    std::vector<HotkeyBinding> hotkeys = default_hotkeys();
    // The main-screen commands given other keys, by command name; the others keep
    // their own. The front end knows the command names and refuses unknown ones.
    std::vector<KeyBinding> keys;
    // Carried and written back unchanged; nothing interprets it.
    std::optional<std::string> theme;
    OrdersConfig orders;
    ConnectionConfig connection;

    // Writes the configuration (credentials never; nor the keys of the broker not chosen:
    // `base_url` for IBKR, `gateway_address` and `client_id` for DXtrade). An empty path means
    // `default_config_path()`. When the target already holds a configuration, that text is edited
    // in place: comments, blank lines, order and unknown keys stay, and only the settings whose
    // values differ change. The new text goes to a temporary file beside the target (the
    // symlink's final target when the path is a symlink), is flushed and then renamed over it: a
    // failed save leaves the previous file as it was.
    Result<void> save(std::string_view path = {}) const;

    // The record as `save` keeps it, that is as reading the saved file gives it back: without
    // credentials and without the keys of the broker not chosen.
    Config as_saved() const;

    bool operator==(const Config&) const = default;
};

// A loaded configuration and what was odd about the file without stopping the load (each
// warning names a key the program does not know, with its line).
struct ConfigLoad {
    Config config;
    std::vector<std::string> warnings;
};

// The largest configuration file read, in bytes.
inline constexpr std::size_t max_config_bytes = 1024 * 1024;

// $XDG_CONFIG_HOME/pelbrook/config.toml, else $HOME/.config/pelbrook/config.toml; Config error
// "Cannot determine home directory" when neither is usable. An XDG variable counts only when it
// holds an absolute path.
Result<std::filesystem::path> default_config_path();

// $XDG_DATA_HOME/pelbrook/orders.db, else $HOME/.local/share/pelbrook/orders.db, with "." in
// place of an unusable HOME.
std::filesystem::path default_journal_path();

// $XDG_STATE_HOME/pelbrook, else $HOME/.local/state/pelbrook: where logs go. Config error
// "Cannot determine home directory" when neither is usable.
Result<std::filesystem::path> default_state_dir();

// Reads a configuration from TOML text with every reading rule (unknown keys warned about,
// duplicate keys, wrong types and unknown hotkey actions fail, defaults filled in). The text's
// nesting and dotted keys are bounded before the TOML parser sees it. On failure: a Config error
// whose message is the reason alone; the caller wraps it ("Failed to parse {path}: {message}").
Result<ConfigLoad> read_config(std::string_view toml_text);

// `read_config` without the warnings.
Result<Config> parse_config(std::string_view toml_text);

// Reads the file at `path`: only a regular file of at most `max_config_bytes`, never waiting on
// a FIFO or device. Config errors: "Config file not found: {path}", "Failed to read {path}:
// {reason}", "Failed to parse {path}: {reason}".
Result<ConfigLoad> load_config(const std::filesystem::path& path);

// Creates a commented configuration to start from at `path`, readable by the user alone (0600),
// creating missing parent folders (0700). Never replaces a file that is already there; the file
// appears whole or not at all.
Result<void> create_starter_config(const std::filesystem::path& path);

// The TOML text `save` writes. Config error "Failed to serialize config: {}" when the record
// cannot be written as TOML that reads back the same.
Result<std::string> serialize_config(const Config& config);

// The DXtrade login, kept in the kernel key retention service (service "pelbrook", entries
// "username" and "password"), never in the configuration file.
struct Credentials {
    std::string username;
    std::string password;

    bool operator==(const Credentials&) const = default;
};

Result<Credentials> load_credentials();
// Creates or replaces both entries; a failure on the password leaves the username written.
Result<void> save_credentials(std::string_view username, std::string_view password);

}  // namespace pelbrook
