#include "core/src/config.hpp"

#include <cstdlib>

namespace pelbrook {

std::string_view broker_type_name(BrokerType type) {
    switch (type) {
        case BrokerType::Dxtrade: return "dxtrade";
        case BrokerType::Ibkr: return "ibkr";
    }
    return "dxtrade";
}

std::optional<BrokerType> parse_broker_type(std::string_view text) {
    if (text == "dxtrade") return BrokerType::Dxtrade;
    if (text == "ibkr") return BrokerType::Ibkr;
    return std::nullopt;
}

std::vector<HotkeyBinding> default_hotkeys() {
    return {
        {"Shift+!", "limit_buy", 1.0, std::nullopt},
        {"Shift+@", "limit_buy", 2.0, std::nullopt},
        {"Alt+1", "limit_sell", 1.0, 0.05},
        {"Alt+2", "limit_sell", 2.0, 0.05},
        {"Shift+C", "close_half", std::nullopt, std::nullopt},
        {"Shift+X", "close_position", std::nullopt, std::nullopt},
    };
}

Result<std::filesystem::path> default_config_path() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !is_valid_utf8(home)) {
        return fail(Error::config("Cannot determine home directory"));
    }
    return std::filesystem::path(home) / ".config" / "pelbrook" / "config.toml";
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        char32_t smallest = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace pelbrook
