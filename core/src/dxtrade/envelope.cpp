/*
 * Parses one push frame part into a WsEnvelope. The text is read as JSON with a duplicate-member
 * callback, and type, accountId and body are then taken from the top-level object.
 */
#include "core/src/dxtrade/envelope.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/src/strict_json.hpp"

namespace pelbrook::dxtrade {

using nlohmann::json;

namespace {

bool is_envelope_member(std::string_view key) { return key == "type" || key == "accountId" || key == "body"; }

}  // namespace

Result<WsEnvelope> WsEnvelope::parse(std::string_view text) {
    std::optional<std::string> body_duplicate;
    auto parsed = read_json(text, [&body_duplicate](const DuplicateMember& member) {
        // A repeated envelope member leaves the message ambiguous; other top members are ignored.
        if (member.depth == 1) return !is_envelope_member(member.name);
        // Deeper duplicates are tolerated, but the first one inside body is remembered so typed
        // decoding can refuse it later.
        if (member.top_member == "body" && !body_duplicate) body_duplicate = std::string(member.name);
        return true;
    });
    if (!parsed) return fail(parsed.error());
    json& value = *parsed;
    if (!value.is_object()) {
        return fail(Error::json(fmt::format("type must be object, but is {}", value.type_name())));
    }

    WsEnvelope envelope;
    auto type = value.find("type");
    if (type == value.end()) return fail(Error::json("missing field `type`"));
    if (!type->is_string()) {
        return fail(Error::json(fmt::format("type: type must be string, but is {}", type->type_name())));
    }
    envelope.type = type->get<std::string>();
    // accountId and body stay null when missing; they are moved out of the parsed value, which is
    // dropped afterwards.
    if (auto it = value.find("accountId"); it != value.end()) envelope.account_id = std::move(*it);
    if (auto it = value.find("body"); it != value.end()) envelope.body = std::move(*it);
    envelope.body_duplicate = std::move(body_duplicate);
    return envelope;
}

}  // namespace pelbrook::dxtrade
