/*
 * Builds the text a simulated DXtrade server sends: each message is serialized into a JSON
 * envelope and framed as its length, a bar, then the message. The length counts UTF-16 code units.
 */
#include "sim/dxtrade/frames.hpp"

#include <fmt/format.h>

namespace pelbrook::sim {

// Counts lead bytes of UTF-8, two for four-byte sequences: "é€😀" gives 1 + 1 + 2 = 4.
std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte
        units += byte >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
    }
    return units;
}

std::string atmosphere_message(std::string_view message) {
    return fmt::format("{}|{}", utf16_length(message), message);
}

// A tracking id, when given, goes first as its own framed message.
std::string atmosphere_frame(const std::vector<std::string>& messages,
                             const std::optional<std::string>& tracking_id) {
    std::string frame;
    if (tracking_id) frame += atmosphere_message(*tracking_id);
    for (const auto& message : messages) frame += atmosphere_message(message);
    return frame;
}

std::string envelope(std::string_view type, const nlohmann::json& account_id, const nlohmann::json& body) {
    nlohmann::ordered_json value;
    value["type"] = type;
    value["accountId"] = account_id;
    value["body"] = body;
    return value.dump();
}

}  // namespace pelbrook::sim
