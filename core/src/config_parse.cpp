// Reading the configuration file: TOML text to `Config`, with the file's defaults and rules.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include <fmt/format.h>

#include <toml++/toml.h>

#include "core/src/config.hpp"
#include "core/src/config_bounds.hpp"
#include "core/src/diagnostics.hpp"

namespace pelbrook {
namespace {

// Thrown inside this file only; read_config turns it into a Config error.
struct ReadFailure {
    std::string message;
};

// A text from the file as messages show it: control characters escaped, so that a key or value
// never changes the terminal it is shown on.
std::string shown(std::string_view text) {
    // Keeps debug_text's escaping but drops its first and last character, so the text can sit
    // between the backticks of a message.
    const std::string quoted = debug_text(text);
    return quoted.substr(1, quoted.size() - 2);
}

std::string_view type_name(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: return "table";
        case toml::node_type::array: return "array";
        case toml::node_type::string: return "string";
        case toml::node_type::integer: return "integer";
        case toml::node_type::floating_point: return "float";
        case toml::node_type::boolean: return "boolean";
        case toml::node_type::date: return "date";
        case toml::node_type::time: return "time";
        case toml::node_type::date_time: return "date-time";
        case toml::node_type::none: break;
    }
    // Reached for node_type::none, a node that holds no value.
    return "value";
}

// How a rejected value appears in a range error: numbers as fmt writes them, strings through
// debug_text, anything else by its type name, so refresh_ms = -5 shows "found -5".
std::string value_text(const toml::node& node) {
    if (const auto* value = node.as_integer()) return fmt::format("{}", value->get());
    if (const auto* value = node.as_floating_point()) return fmt::format("{}", value->get());
    if (const auto* value = node.as_string()) return debug_text(value->get());
    return std::string(type_name(node));
}

std::string where(const toml::node& node) {
    const auto& begin = node.source().begin;
    if (begin.line == 0) return "";
    return fmt::format(" at line {}, column {}", begin.line, begin.column);
}

[[noreturn]] void wrong_type(const toml::node& node, std::string_view key, std::string_view expected) {
    throw ReadFailure{fmt::format("invalid type for `{}`{}: expected {}, found {}", key, where(node),
                                  expected, type_name(node))};
}

[[noreturn]] void out_of_range(const toml::node& node, std::string_view key, std::string_view expected) {
    throw ReadFailure{fmt::format("invalid value for `{}`{}: expected {}, found {}", key, where(node),
                                  expected, value_text(node))};
}

// One TOML table being read, with the dotted name used in messages. Every key read is noted, so
// that the keys left over can be named as unknown.
class TableReader {
public:
    TableReader(const toml::table& table, std::string prefix, std::vector<std::string>& warnings)
        : table_(table), prefix_(std::move(prefix)), warnings_(warnings) {}

    // Names the keys no reading asked for. Called once the table has been read.
    void report_unknown() const {
        for (auto&& [key, node] : table_) {
            if (std::find(known_.begin(), known_.end(), key.str()) != known_.end()) continue;
            const auto line =
                key.source().begin.line != 0 ? key.source().begin.line : node.source().begin.line;
            warnings_.push_back(fmt::format("unknown key `{}` at line {}", shown(name(key.str())), line));
        }
    }

    // Notes the key as known even when the file lacks it; known_ keeps only a view, so the key
    // passed must outlive the reader, as the string literals used here do.
    const toml::node* find(std::string_view key) {
        known_.push_back(key);
        return table_.get(key);
    }

    std::string name(std::string_view key) const {
        // Top-level keys have no prefix; "refresh_ms" under "tui" becomes "tui.refresh_ms".
        return prefix_.empty() ? std::string(key) : fmt::format("{}.{}", prefix_, key);
    }

    std::vector<std::string>& warnings() const { return warnings_; }

    const toml::node& required(std::string_view key) {
        const toml::node* node = find(key);
        if (node == nullptr) throw ReadFailure{fmt::format("missing key `{}`", name(key))};
        return *node;
    }

    // wrong_type throws, so a non-string never reaches the end of the function.
    std::string text(const toml::node& node, std::string_view key) const {
        if (const auto* value = node.as_string()) return value->get();
        wrong_type(node, name(key), "a string");
    }

    std::optional<std::string> optional_text(std::string_view key) {
        const toml::node* node = find(key);
        if (node == nullptr) return std::nullopt;
        return text(*node, key);
    }

    std::string required_text(std::string_view key) { return text(required(key), key); }

    std::optional<bool> optional_bool(std::string_view key) {
        const toml::node* node = find(key);
        if (node == nullptr) return std::nullopt;
        if (const auto* value = node->as_boolean()) return value->get();
        wrong_type(*node, name(key), "a boolean");
    }

    std::optional<std::int64_t> optional_integer(std::string_view key) {
        const toml::node* node = find(key);
        if (node == nullptr) return std::nullopt;
        if (const auto* value = node->as_integer()) return value->get();
        wrong_type(*node, name(key), "an integer");
    }

    // A TOML integer or float, read as a double.
    std::optional<double> optional_number(std::string_view key) {
        const toml::node* node = find(key);
        if (node == nullptr) return std::nullopt;
        if (const auto* value = node->as_floating_point()) return value->get();
        if (const auto* value = node->as_integer()) return static_cast<double>(value->get());
        wrong_type(*node, name(key), "a number");
    }

    // A finite number above zero.
    std::optional<double> optional_positive(std::string_view key) {
        const auto value = optional_number(key);
        // Written as a negation so that NaN, whose comparisons are all false, is refused along
        // with infinities, zero and negatives; the node is fetched again because optional_number
        // returned only its value.
        if (value && !(std::isfinite(*value) && *value > 0)) {
            out_of_range(*table_.get(key), name(key), "a number above 0");
        }
        return value;
    }

    // Absent gives null, so callers can keep defaults; a key holding anything but a table fails
    // the read.
    const toml::table* optional_table(std::string_view key) {
        const toml::node* node = find(key);
        if (node == nullptr) return nullptr;
        if (const auto* table = node->as_table()) return table;
        wrong_type(*node, name(key), "a table");
    }

private:
    const toml::table& table_;
    std::string prefix_;
    std::vector<std::string>& warnings_;
    std::vector<std::string_view> known_;
};

BrokerConfig read_broker(TableReader& reader) {
    BrokerConfig broker;
    // broker_type is read first because it decides whether base_url is required; without it the
    // broker is DXtrade and base_url must be present.
    if (const toml::node* node = reader.find("broker_type")) {
        const std::string text = reader.text(*node, "broker_type");
        const auto type = parse_broker_type(text);
        if (!type) {
            throw ReadFailure{fmt::format("unknown variant `{}` for `{}`{}: expected `dxtrade` or `ibkr`",
                                          shown(text), reader.name("broker_type"), where(*node))};
        }
        broker.broker_type = *type;
    }
    // The IBKR connector has no use for a URL, so only DXtrade needs one.
    if (broker.broker_type == BrokerType::Dxtrade) {
        broker.base_url = reader.required_text("base_url");
    } else {
        broker.base_url = reader.optional_text("base_url").value_or("");
    }
    broker.gateway_address = reader.optional_text("gateway_address");
    if (const auto client_id = reader.optional_integer("client_id")) {
        // TOML integers are 64-bit; a client_id such as 3000000000 passes the read but fails here
        // instead of being truncated by the cast.
        if (*client_id < std::numeric_limits<std::int32_t>::min() ||
            *client_id > std::numeric_limits<std::int32_t>::max()) {
            out_of_range(*reader.find("client_id"), reader.name("client_id"), "a 32-bit signed integer");
        }
        broker.client_id = static_cast<std::int32_t>(*client_id);
    }
    // Old files may still hold these; reading them also keeps them from being reported as unknown
    // keys.
    broker.username = reader.optional_text("username");
    broker.password = reader.optional_text("password");
    return broker;
}

AccountConfig read_account(TableReader& reader) {
    AccountConfig account;
    account.id = reader.optional_text("id");
    account.allow_live = reader.optional_bool("allow_live").value_or(false);
    return account;
}

ConfirmSet read_confirm(const toml::node& node, std::string_view key) {
    const auto* array = node.as_array();
    if (array == nullptr) wrong_type(node, key, "an array of strings");
    // Starts with both off, so only the names listed turn on: ["market"] confirms market orders
    // alone and [] confirms nothing. A missing key never comes here and keeps both on. Duplicates
    // are harmless.
    ConfirmSet confirm{false, false};
    for (const toml::node& entry : *array) {
        const auto* name = entry.as_string();
        if (name == nullptr) wrong_type(entry, key, "an array of strings");
        if (name->get() == "market") {
            confirm.market = true;
        } else if (name->get() == "close") {
            confirm.close = true;
        } else {
            out_of_range(entry, key, "\"market\" or \"close\"");
        }
    }
    return confirm;
}

TuiConfig read_tui(TableReader& reader) {
    TuiConfig tui;
    if (const auto refresh_ms = reader.optional_integer("refresh_ms")) {
        // Zero passes; only negatives, which the unsigned cast would turn into huge values, are
        // refused.
        if (*refresh_ms < 0) {
            out_of_range(*reader.find("refresh_ms"), reader.name("refresh_ms"), "a non-negative integer");
        }
        tui.refresh_ms = static_cast<std::uint64_t>(*refresh_ms);
    }
    tui.debug_log = reader.optional_text("debug_log");
    if (const toml::node* confirm = reader.find("confirm")) {
        tui.confirm = read_confirm(*confirm, reader.name("confirm"));
    }
    return tui;
}

ConnectionConfig read_connection(TableReader& reader) {
    ConnectionConfig connection;
    // Each key absent keeps the struct's default, here true and 30 seconds.
    connection.auto_reconnect = reader.optional_bool("auto_reconnect").value_or(connection.auto_reconnect);
    if (const auto seconds = reader.optional_integer("reconnect_max_s")) {
        // Bounds are inclusive: 1 and 3600 pass, 0 and 3601 fail.
        if (*seconds < 1 || *seconds > 3600) {
            out_of_range(*reader.find("reconnect_max_s"), reader.name("reconnect_max_s"),
                         "an integer from 1 to 3600");
        }
        connection.reconnect_max_s = *seconds;
    }
    return connection;
}

OrdersConfig read_orders(TableReader& reader) {
    OrdersConfig orders;
    // A missing key keeps 5 percent and 10 seconds; a present one must be finite and above zero.
    orders.max_price_deviation_pct =
        reader.optional_positive("max_price_deviation_pct").value_or(orders.max_price_deviation_pct);
    orders.max_quote_age_s = reader.optional_positive("max_quote_age_s").value_or(orders.max_quote_age_s);
    return orders;
}

HotkeyBinding read_hotkey(TableReader& reader, std::size_t index) {
    HotkeyBinding binding;
    // All keys are read before any check, so each one is marked known even when the entry is then
    // refused; key and action are required, quantity may be an integer or a float, and
    // offset_ticks must be an integer.
    binding.key = reader.required_text("key");
    binding.action = reader.required_text("action");
    binding.quantity = reader.optional_number("quantity");
    binding.price_offset = reader.optional_number("price_offset");
    binding.offset_ticks = reader.optional_integer("offset_ticks");
    // Messages name the entry by position and key, as in hotkeys[2] (key "Alt+1"), with the key
    // escaped by debug_text.
    const std::string which = fmt::format("hotkeys[{}] (key {})", index, debug_text(binding.key));
    if (std::find(std::begin(hotkey_actions), std::end(hotkey_actions), binding.action) ==
        std::end(hotkey_actions)) {
        throw ReadFailure{
            fmt::format("{}: unknown action `{}` (expected limit_buy, limit_sell, close_half or "
                        "close_position)",
                        which, shown(binding.action))};
    }
    // Both offsets together are refused even when each alone would be valid.
    if (binding.price_offset && binding.offset_ticks) {
        throw ReadFailure{fmt::format("{}: give `price_offset` or `offset_ticks`, not both", which)};
    }
    return binding;
}

// A hotkeys key, once present, replaces the defaults wholly: an empty array leaves no hotkeys at
// all. Each entry is read with the prefix hotkeys[i], so its unknown keys warn as hotkeys[0].qty.
std::vector<HotkeyBinding> read_hotkeys(const toml::node& node, std::vector<std::string>& warnings) {
    const auto* array = node.as_array();
    if (array == nullptr) wrong_type(node, "hotkeys", "an array of tables");
    std::vector<HotkeyBinding> hotkeys;
    for (std::size_t i = 0; i < array->size(); ++i) {
        const std::string name = fmt::format("hotkeys[{}]", i);
        const toml::node& entry = *array->get(i);
        const auto* table = entry.as_table();
        if (table == nullptr) wrong_type(entry, name, "a table");
        TableReader reader(*table, name, warnings);
        hotkeys.push_back(read_hotkey(reader, i));
        reader.report_unknown();
    }
    return hotkeys;
}

// `[keys]`: each command's key name, or list of key names ("" or [] for none).
std::vector<KeyBinding> read_keys(const toml::table& table) {
    std::vector<KeyBinding> keys;
    for (auto&& [command, node] : table) {
        const std::string name = fmt::format("keys.{}", command.str());
        KeyBinding binding{std::string(command.str()), {}};
        if (const auto* key = node.as_string()) {
            // An empty string unbinds the command; an array keeps each string as given, so [""]
            // yields one empty key name, and [] yields none.
            if (!key->get().empty()) binding.keys.push_back(key->get());
        } else if (const auto* array = node.as_array()) {
            for (const toml::node& entry : *array) {
                const auto* key = entry.as_string();
                if (key == nullptr) wrong_type(entry, name, "a key name or an array of key names");
                binding.keys.push_back(key->get());
            }
        } else {
            wrong_type(node, name, "a key name or an array of key names");
        }
        keys.push_back(std::move(binding));
    }
    return keys;
}

// An absent section leaves section at its default; a present one is replaced wholly by what read
// returns, whose own defaults fill missing keys. Its unknown keys are reported right after, into
// the same warning list.
template <typename Section, typename Read>
void read_section(TableReader& top, std::string_view key, Section& section, Read read) {
    if (const toml::table* table = top.optional_table(key)) {
        TableReader reader(*table, std::string(key), top.warnings());
        section = read(reader);
        reader.report_unknown();
    }
}

ConfigLoad read_root(const toml::table& root) {
    ConfigLoad loaded;
    TableReader top(root, "", loaded.warnings);
    Config& config = loaded.config;
    // The only required section; the check also marks broker as known, and read_section looks it
    // up again.
    if (top.optional_table("broker") == nullptr) throw ReadFailure{"missing key `broker`"};
    read_section(top, "broker", config.broker, read_broker);
    read_section(top, "account", config.account, read_account);
    read_section(top, "tui", config.tui, read_tui);
    read_section(top, "connection", config.connection, read_connection);
    read_section(top, "orders", config.orders, read_orders);
    if (const toml::table* keys = top.optional_table("keys")) config.keys = read_keys(*keys);
    // find, not optional_table, because hotkeys is an array of tables.
    if (const toml::node* hotkeys = top.find("hotkeys"))
        config.hotkeys = read_hotkeys(*hotkeys, loaded.warnings);
    config.theme = top.optional_text("theme");
    // An unknown theme only warns; the value is still kept, since theme is carried back unchanged
    // on save.
    if (config.theme && *config.theme != "dark" && *config.theme != "light" && *config.theme != "mono") {
        loaded.warnings.push_back(
            fmt::format("unknown theme `{}`: expected `dark`, `light` or `mono`; using `dark`", shown(*config.theme)));
    }
    // Top-level unknown keys are reported last, after those of every section and hotkey entry.
    top.report_unknown();
    return loaded;
}

}  // namespace

Result<ConfigLoad> read_config(std::string_view toml_text) {
    // Runs first because the parser recurses on exactly what this bounds.
    if (auto too_deep = check_config_depth(toml_text)) return fail(Error::config(std::move(*too_deep)));
    try {
        return read_root(toml::parse(toml_text));
    } catch (const toml::parse_error& e) {
        const auto& begin = e.source().begin;
        return fail(Error::config(
            fmt::format("{} at line {}, column {}", e.description(), begin.line, begin.column)));
    } catch (const ReadFailure& e) {
        return fail(Error::config(e.message));
    } catch (const std::exception& e) {
        return fail(Error::config(e.what()));
    }
}

Result<Config> parse_config(std::string_view toml_text) {
    auto loaded = read_config(toml_text);
    if (!loaded) return fail(loaded.error());
    return std::move(loaded->config);
}

}  // namespace pelbrook
