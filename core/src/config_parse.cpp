// Reading the configuration file: TOML text to `Config`, with the file's defaults and rules.
#include <limits>

#include <fmt/format.h>

#include <toml++/toml.h>

#include "core/src/config.hpp"

namespace pelbrook {
namespace {

// Thrown inside this file only; parse_config turns it into a Config error.
struct ReadFailure {
    std::string message;
};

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
    return "value";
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
                                  expected, node.value_or<std::int64_t>(0))};
}

// One TOML table being read, with the dotted name used in messages.
class TableReader {
public:
    TableReader(const toml::table& table, std::string prefix) : table_(table), prefix_(std::move(prefix)) {}

    const toml::node* find(std::string_view key) const { return table_.get(key); }

    std::string name(std::string_view key) const {
        return prefix_.empty() ? std::string(key) : fmt::format("{}.{}", prefix_, key);
    }

    const toml::node& required(std::string_view key) const {
        const toml::node* node = find(key);
        if (node == nullptr) throw ReadFailure{fmt::format("missing key `{}`", name(key))};
        return *node;
    }

    std::string text(const toml::node& node, std::string_view key) const {
        if (const auto* value = node.as_string()) return value->get();
        wrong_type(node, name(key), "a string");
    }

    std::optional<std::string> optional_text(std::string_view key) const {
        const toml::node* node = find(key);
        if (node == nullptr) return std::nullopt;
        return text(*node, key);
    }

    std::string required_text(std::string_view key) const { return text(required(key), key); }

    std::optional<bool> optional_bool(std::string_view key) const {
        const toml::node* node = find(key);
        if (node == nullptr) return std::nullopt;
        if (const auto* value = node->as_boolean()) return value->get();
        wrong_type(*node, name(key), "a boolean");
    }

    std::optional<std::int64_t> optional_integer(std::string_view key) const {
        const toml::node* node = find(key);
        if (node == nullptr) return std::nullopt;
        if (const auto* value = node->as_integer()) return value->get();
        wrong_type(*node, name(key), "an integer");
    }

    // A TOML integer or float, read as a double.
    std::optional<double> optional_number(std::string_view key) const {
        const toml::node* node = find(key);
        if (node == nullptr) return std::nullopt;
        if (const auto* value = node->as_floating_point()) return value->get();
        if (const auto* value = node->as_integer()) return static_cast<double>(value->get());
        wrong_type(*node, name(key), "a number");
    }

    const toml::table* optional_table(std::string_view key) const {
        const toml::node* node = find(key);
        if (node == nullptr) return nullptr;
        if (const auto* table = node->as_table()) return table;
        wrong_type(*node, name(key), "a table");
    }

private:
    const toml::table& table_;
    std::string prefix_;
};

BrokerConfig read_broker(const TableReader& reader) {
    BrokerConfig broker;
    if (const toml::node* node = reader.find("broker_type")) {
        const std::string text = reader.text(*node, "broker_type");
        const auto type = parse_broker_type(text);
        if (!type) {
            throw ReadFailure{fmt::format("unknown variant `{}` for `{}`{}: expected `dxtrade` or `ibkr`",
                                          text, reader.name("broker_type"), where(*node))};
        }
        broker.broker_type = *type;
    }
    broker.base_url = reader.required_text("base_url");
    broker.gateway_address = reader.optional_text("gateway_address");
    if (const auto client_id = reader.optional_integer("client_id")) {
        if (*client_id < std::numeric_limits<std::int32_t>::min() ||
            *client_id > std::numeric_limits<std::int32_t>::max()) {
            out_of_range(*reader.find("client_id"), reader.name("client_id"), "a 32-bit signed integer");
        }
        broker.client_id = static_cast<std::int32_t>(*client_id);
    }
    broker.username = reader.optional_text("username");
    broker.password = reader.optional_text("password");
    return broker;
}

AccountConfig read_account(const TableReader& reader) {
    AccountConfig account;
    account.id = reader.optional_text("id");
    account.allow_live = reader.optional_bool("allow_live").value_or(false);
    return account;
}

TuiConfig read_tui(const TableReader& reader) {
    TuiConfig tui;
    if (const auto refresh_ms = reader.optional_integer("refresh_ms")) {
        if (*refresh_ms < 0) {
            out_of_range(*reader.find("refresh_ms"), reader.name("refresh_ms"), "a non-negative integer");
        }
        tui.refresh_ms = static_cast<std::uint64_t>(*refresh_ms);
    }
    tui.debug_log = reader.optional_text("debug_log");
    return tui;
}

HotkeyBinding read_hotkey(const TableReader& reader) {
    HotkeyBinding binding;
    binding.key = reader.required_text("key");
    binding.action = reader.required_text("action");
    binding.quantity = reader.optional_number("quantity");
    binding.price_offset = reader.optional_number("price_offset");
    return binding;
}

std::vector<HotkeyBinding> read_hotkeys(const toml::node& node) {
    const auto* array = node.as_array();
    if (array == nullptr) wrong_type(node, "hotkeys", "an array of tables");
    std::vector<HotkeyBinding> hotkeys;
    for (std::size_t i = 0; i < array->size(); ++i) {
        const std::string name = fmt::format("hotkeys[{}]", i);
        const toml::node& entry = *array->get(i);
        const auto* table = entry.as_table();
        if (table == nullptr) wrong_type(entry, name, "a table");
        hotkeys.push_back(read_hotkey(TableReader(*table, name)));
    }
    return hotkeys;
}

Config read_config(const toml::table& root) {
    const TableReader top(root, "");
    Config config;
    const toml::table* broker = top.optional_table("broker");
    if (broker == nullptr) throw ReadFailure{"missing key `broker`"};
    config.broker = read_broker(TableReader(*broker, "broker"));
    if (const toml::table* account = top.optional_table("account")) {
        config.account = read_account(TableReader(*account, "account"));
    }
    if (const toml::table* tui = top.optional_table("tui")) {
        config.tui = read_tui(TableReader(*tui, "tui"));
    }
    if (const toml::node* hotkeys = top.find("hotkeys")) config.hotkeys = read_hotkeys(*hotkeys);
    config.theme = top.optional_text("theme");
    return config;
}

}  // namespace

Result<Config> parse_config(std::string_view toml_text) {
    try {
        return read_config(toml::parse(toml_text));
    } catch (const toml::parse_error& e) {
        const auto& begin = e.source().begin;
        return fail(Error::config(
            fmt::format("{} at line {}, column {}", e.description(), begin.line, begin.column)));
    } catch (const ReadFailure& e) {
        return fail(Error::config(e.message));
    }
}

}  // namespace pelbrook
