#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelbrook::sim {

// Length of `text` in UTF-16 code units, the unit of Atmosphere's message-size prefix.
std::size_t utf16_length(std::string_view text);

// One Atmosphere message with its size prefix: "{length}|{message}".
std::string atmosphere_message(std::string_view message);

// A push frame: the tracking id (when given) and then each message, each size-prefixed.
std::string atmosphere_frame(const std::vector<std::string>& messages,
                             const std::optional<std::string>& tracking_id = std::nullopt);

// A push envelope as compact JSON: {"type":..., "accountId":..., "body":...}.
std::string envelope(std::string_view type, const nlohmann::json& account_id, const nlohmann::json& body);

}  // namespace pelbrook::sim
