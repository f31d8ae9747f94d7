#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/src/error.hpp"

namespace pelbrook::dxtrade {

// One JSON part of a push frame: a message type, the account it concerns and a body.
struct WsEnvelope {
    std::string type;
    nlohmann::json account_id;  // null when missing
    nlohmann::json body;        // null when missing
    // The first member given twice inside the body; it spoils every typed body.
    std::optional<std::string> body_duplicate;

    // Reads one envelope from JSON text. A member of the envelope given twice, a missing or
    // non-text "type", nesting deeper than kMaxJsonDepth, or text that is not a JSON object
    // fails.
    static Result<WsEnvelope> parse(std::string_view text);
    bool operator==(const WsEnvelope&) const = default;
};

}  // namespace pelbrook::dxtrade
