// Writing the configuration file: the whole text for a new file, the old text edited in place
// for an existing one.
#include <fmt/format.h>

#include "core/src/atomic_file.hpp"
#include "core/src/config.hpp"
#include "core/src/config_edit.hpp"
#include "core/src/config_read.hpp"
#include "core/src/config_toml.hpp"

namespace pelbrook {
namespace {

std::string build_text(const Config& config) {
    std::string out;
    std::string_view table;
    for (const Setting& setting : config_settings()) {
        const SettingText text = setting.render(config);
        if (setting.table != table) {
            // A top-level key must come before the first table.
            if (table.empty() && config.hotkeys.empty()) {
                // No [[hotkeys]] tables would read back as the default bindings: say "none".
                out += "hotkeys = []\n";
            }
            table = setting.table;
            out += fmt::format("{}[{}]\n", out.empty() ? "" : "\n", table);
        }
        if (text.kind == SettingText::Kind::Value) out += fmt::format("{} = {}\n", setting.key, text.text);
    }
    if (!config.keys.empty()) {
        out += "\n[keys]\n";
        for (const auto& binding : config.keys) out += key_binding_line(binding);
    }
    for (const auto& binding : config.hotkeys) out += fmt::format("\n[[hotkeys]]\n{}", hotkey_lines(binding));
    return out;
}

// The text to write at `target`: its current text edited when it holds a configuration, else a
// whole new text.
std::string text_for(const std::filesystem::path& target, const Config& config) {
    if (auto source = read_config_source(target)) {
        if (auto existing = parse_config(*source)) {
            if (auto edited = edit_config_text(*source, *existing, config)) return std::move(*edited);
        }
    }
    return build_text(config);
}

}  // namespace

Result<std::string> serialize_config(const Config& config) {
    try {
        return build_text(config);
    } catch (const SerializeFailure& e) {
        return fail(Error::config(fmt::format("Failed to serialize config: {}", e.message)));
    }
}

Config Config::as_saved() const {
    Config saved = *this;
    saved.broker.username.reset();
    saved.broker.password.reset();
    if (saved.broker.broker_type == BrokerType::Ibkr) {
        saved.broker.base_url.clear();
    } else {
        saved.broker.gateway_address.reset();
        saved.broker.client_id.reset();
    }
    return saved;
}

Result<void> Config::save(std::string_view path) const {
    std::filesystem::path target;
    if (path.empty()) {
        auto default_path = default_config_path();
        if (!default_path) return fail(default_path.error());
        target = std::move(*default_path);
    } else {
        target = std::filesystem::path(path);
    }

    if (target.has_parent_path()) {
        if (auto problem = create_private_dirs(target.parent_path())) {
            return fail(Error::config(fmt::format("Failed to create config directory {}: {}",
                                                  target.parent_path().string(), *problem)));
        }
    }

    auto file = final_target(target);
    if (!file) return fail(file.error());
    std::string text;
    try {
        text = text_for(*file, *this);
    } catch (const SerializeFailure& e) {
        return fail(Error::config(fmt::format("Failed to serialize config: {}", e.message)));
    }
    if (auto problem = replace_file(*file, text)) {
        return fail(Error::config(fmt::format("Failed to write {}: {}", target.string(), *problem)));
    }
    return {};
}

}  // namespace pelbrook
