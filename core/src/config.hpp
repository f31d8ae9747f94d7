#pragma once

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

// Which trading actions ask for a one-key confirmation first.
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

struct HotkeyBinding {
    std::string key;     // e.g. "Shift+!", "Alt+1"
    std::string action;  // "limit_buy", "limit_sell", "close_half" or "close_position"
    std::optional<double> quantity;
    std::optional<double> price_offset;
    // The offset in the instrument's price steps instead of in price.
    std::optional<std::int64_t> offset_ticks;

    bool operator==(const HotkeyBinding&) const = default;
};

// Guards on the prices the terminal forms and sends.
struct OrdersConfig {
    // How far a price may be from the current quote, in percent of it.
    double max_price_deviation_pct = 5.0;
    // A quote older than this (seconds) does not price a hotkey order.
    double max_quote_age_s = 10.0;

    bool operator==(const OrdersConfig&) const = default;
};

struct ConnectionConfig {
    bool auto_reconnect = true;
    // The longest wait between two reconnect attempts, in seconds.
    std::int64_t reconnect_max_s = 30;

    bool operator==(const ConnectionConfig&) const = default;
};

// The six bindings used when a file has no `hotkeys` key at all.
std::vector<HotkeyBinding> default_hotkeys();

struct Config {
    BrokerConfig broker;
    AccountConfig account;
    TuiConfig tui;
    std::vector<HotkeyBinding> hotkeys = default_hotkeys();
    // Carried and written back unchanged; nothing interprets it.
    std::optional<std::string> theme;
    OrdersConfig orders;
    ConnectionConfig connection;

    // Writes the file (credentials never). An empty path means `default_config_path()`.
    // The new text goes to a temporary file beside the target (the symlink's final target when
    // the path is a symlink), is flushed and then renamed over it: a failed save leaves the
    // previous file as it was.
    Result<void> save(std::string_view path = {}) const;

    bool operator==(const Config&) const = default;
};

// $HOME/.config/pelbrook/config.toml; Config error "Cannot determine home directory" when HOME
// is unset.
Result<std::filesystem::path> default_config_path();

// Reads a configuration from TOML text with every reading rule (unknown keys ignored, duplicate
// keys and wrong types fail, defaults filled in). On failure: a Config error whose message is the
// parser's own text alone; the caller wraps it ("Failed to parse {path}: {message}").
Result<Config> parse_config(std::string_view toml_text);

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
