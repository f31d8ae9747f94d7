/*
 * Turns configuration values into TOML value texts. The settings table pairs a table name and key
 * with a render function that returns a Value holding its TOML text, Absent for a key that should
 * have no value, or NotWritten for the unchosen broker's keys. toml_string and toml_number do the
 * escaping and number formatting, and a value that cannot be written throws SerializeFailure for
 * the caller to report. The `[keys]` entries and the `[[hotkeys]]` tables fall outside the table
 * and are written by key_binding_line and hotkey_lines.
 */
#include "core/src/config_toml.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/src/diagnostics.hpp"

namespace pelbrook {
namespace {

SettingText value(std::string text) { return {SettingText::Kind::Value, std::move(text)}; }
// build_text writes only Value settings, so an Absent setting is left out of a new file.
SettingText absent() { return {SettingText::Kind::Absent, {}}; }
// A key of the broker that is not chosen: neither written nor removed.
SettingText not_written() { return {SettingText::Kind::NotWritten, {}}; }

// An unset optional yields Absent, so clearing a setting takes its key out of the file instead of
// writing an empty string.
SettingText optional_text(const std::optional<std::string>& text, std::string_view key) {
    return text ? value(toml_string(*text, key)) : absent();
}

std::string boolean(bool flag) { return flag ? "true" : "false"; }

bool is_ibkr(const Config& c) { return c.broker.broker_type == BrokerType::Ibkr; }

// The order is fixed as market, then close. With both off the result is `[]`, an explicit empty
// list.
std::string confirm_list(const ConfirmSet& confirm) {
    if (confirm.market && confirm.close) return R"(["market", "close"])";
    if (confirm.market) return R"(["market"])";
    if (confirm.close) return R"(["close"])";
    return "[]";
}

// The order of this table is the file's order. theme comes first because it is the only top-level
// key, and TOML needs top-level keys before any table. The keys of each table stay together,
// because build_text writes a new `[table]` header each time the table changes.
constexpr std::array<Setting, 16> settings = {{
    {"", "theme", [](const Config& c) { return optional_text(c.theme, "theme"); }},
    {"broker", "broker_type",
     [](const Config& c) {
         return value(toml_string(broker_type_name(c.broker.broker_type), "broker_type"));
     }},
    {"broker", "base_url",
     [](const Config& c) {
         // For DXtrade the URL is always written, even when empty, giving `base_url = ""`.
         return is_ibkr(c) ? not_written() : value(toml_string(c.broker.base_url, "base_url"));
     }},
    {"broker", "gateway_address",
     [](const Config& c) {
         return is_ibkr(c) ? optional_text(c.broker.gateway_address, "gateway_address") : not_written();
     }},
    {"broker", "client_id",
     [](const Config& c) {
         // With DXtrade chosen, client_id is left alone. For IBKR, an unset id becomes Absent and
         // a set one is written as a plain integer.
         if (!is_ibkr(c)) return not_written();
         return c.broker.client_id ? value(fmt::format("{}", *c.broker.client_id)) : absent();
     }},
    // Credentials live in the credential store; an old file's plain-text ones are removed.
    {"broker", "username", [](const Config&) { return absent(); }},
    {"broker", "password", [](const Config&) { return absent(); }},
    {"account", "id", [](const Config& c) { return optional_text(c.account.id, "id"); }},
    {"account", "allow_live", [](const Config& c) { return value(boolean(c.account.allow_live)); }},
    {"tui", "refresh_ms",
     [](const Config& c) {
         // refresh_ms is unsigned 64-bit, but TOML integers are signed 64-bit, so anything above
         // 9223372036854775807 cannot be written. The throw is caught by serialize_config or
         // Config::save.
         if (c.tui.refresh_ms > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
             throw SerializeFailure{"`refresh_ms` is out of range for a TOML integer"};
         }
         return value(fmt::format("{}", c.tui.refresh_ms));
     }},
    {"tui", "debug_log", [](const Config& c) { return optional_text(c.tui.debug_log, "debug_log"); }},
    {"tui", "confirm", [](const Config& c) { return value(confirm_list(c.tui.confirm)); }},
    {"connection", "auto_reconnect",
     [](const Config& c) { return value(boolean(c.connection.auto_reconnect)); }},
    {"connection", "reconnect_max_s",
     [](const Config& c) { return value(fmt::format("{}", c.connection.reconnect_max_s)); }},
    {"orders", "max_price_deviation_pct",
     [](const Config& c) { return value(toml_number(c.orders.max_price_deviation_pct)); }},
    {"orders", "max_quote_age_s",
     [](const Config& c) { return value(toml_number(c.orders.max_quote_age_s)); }},
}};

}  // namespace

// The text is checked for UTF-8 first, with the key named in the error. It is then escaped into a
// TOML basic string, so `a"b` plus a newline becomes `"a\"b\n"`.
std::string toml_string(std::string_view text, std::string_view key) {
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

// NaN and the infinities use TOML's spellings `nan`, `inf` and `-inf`. fmt prints a whole number
// such as 5.0 as `5`, so `.0` is added to keep it a float, giving `5.0`. Exponent forms like
// `1e+20` are left as they are.
std::string toml_number(double number) {
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
    std::string text = fmt::format("{}", number);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// The span views the static array, so it stays valid for the whole program.
std::span<const Setting> config_settings() { return settings; }

std::string key_binding_line(const KeyBinding& binding) {
    // A command made only of letters, digits, `_` and `-` is a bare TOML key. Any other command,
    // the empty one included, is written as a quoted key.
    const bool bare = !binding.command.empty() &&
                      std::all_of(binding.command.begin(), binding.command.end(), [](char c) {
                          return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
                      });
    const std::string name = bare ? binding.command : toml_string(binding.command, "keys");
    const std::string key = fmt::format("keys.{}", binding.command);
    // Exactly one key gives a plain string, as in `refresh = "R"`. Zero keys give `[]`, and two or
    // more give a comma-separated list.
    if (binding.keys.size() == 1) return fmt::format("{} = {}\n", name, toml_string(binding.keys.front(), key));
    std::string list;
    for (const auto& each : binding.keys) list += fmt::format("{}{}", list.empty() ? "" : ", ", toml_string(each, key));
    return fmt::format("{} = [{}]\n", name, list);
}

// key and action are always written, and each optional field only when it is set. quantity goes
// through toml_number, so a quantity of 1 is written as `1.0`. offset_ticks is printed as an
// integer.
std::string hotkey_lines(const HotkeyBinding& binding) {
    std::string out = fmt::format("key = {}\naction = {}\n", toml_string(binding.key, "key"),
                                  toml_string(binding.action, "action"));
    if (binding.quantity) out += fmt::format("quantity = {}\n", toml_number(*binding.quantity));
    if (binding.price_offset) out += fmt::format("price_offset = {}\n", toml_number(*binding.price_offset));
    if (binding.offset_ticks) out += fmt::format("offset_ticks = {}\n", *binding.offset_ticks);
    return out;
}

}  // namespace pelbrook
