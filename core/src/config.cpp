/*
 * Maps each broker kind to the name the configuration file uses and back, and builds the hotkey
 * list a configuration starts with: two limit buys, two limit sells 0.05 from the reference price,
 * a half close and a full close.
 */
#include "core/src/config.hpp"

namespace pelbrook {

std::string_view broker_type_name(BrokerType type) {
    switch (type) {
        case BrokerType::Dxtrade: return "dxtrade";
        case BrokerType::Ibkr: return "ibkr";
    }
    // Reached only for a value outside both enumerators.
    return "dxtrade";
}

std::optional<BrokerType> parse_broker_type(std::string_view text) {
    if (text == "dxtrade") return BrokerType::Dxtrade;
    if (text == "ibkr") return BrokerType::Ibkr;
    return std::nullopt;
}

std::vector<HotkeyBinding> default_hotkeys() {
    return {
        {"Shift+!", "limit_buy", 1.0, std::nullopt, std::nullopt},
        {"Shift+@", "limit_buy", 2.0, std::nullopt, std::nullopt},
        {"Alt+1", "limit_sell", 1.0, 0.05, std::nullopt},
        {"Alt+2", "limit_sell", 2.0, 0.05, std::nullopt},
        {"Shift+C", "close_half", std::nullopt, std::nullopt, std::nullopt},
        {"Shift+X", "close_position", std::nullopt, std::nullopt, std::nullopt},
    };
}

}  // namespace pelbrook
