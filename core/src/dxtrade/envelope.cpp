#include "core/src/dxtrade/envelope.hpp"

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/types.hpp"

namespace pelbrook::dxtrade {

using nlohmann::json;

namespace {

bool is_envelope_member(const std::string& key) {
    return key == "type" || key == "accountId" || key == "body";
}

}  // namespace

Result<WsEnvelope> WsEnvelope::parse(std::string_view text) {
    // The parsed value cannot show a repeated member, so the members are watched while parsing:
    // one set of names per open object, indexed by its depth.
    std::vector<std::set<std::string>> names;
    std::string top_member;
    std::optional<std::string> envelope_duplicate;
    std::optional<std::string> body_duplicate;
    bool too_deep = false;
    auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                if (depth >= kMaxJsonDepth) {
                    too_deep = true;
                    return false;
                }
                if (event == json::parse_event_t::object_start) {
                    if (names.size() <= static_cast<std::size_t>(depth))
                        names.resize(static_cast<std::size_t>(depth) + 1);
                    names[static_cast<std::size_t>(depth)].clear();
                }
                break;
            case json::parse_event_t::key: {
                const auto owner = static_cast<std::size_t>(depth - 1);
                if (depth < 1 || owner >= names.size()) break;
                const auto& name = parsed.get_ref<const std::string&>();
                if (owner == 0) top_member = name;
                if (names[owner].insert(name).second) break;
                if (owner == 0) {
                    if (is_envelope_member(name) && !envelope_duplicate) envelope_duplicate = name;
                } else if (top_member == "body" && !body_duplicate) {
                    body_duplicate = name;
                }
                break;
            }
            default: break;
        }
        return true;
    };

    json value;
    try {
        value = json::parse(text.begin(), text.end(), watch);
    } catch (const json::exception& e) {
        return fail(Error::json(e.what()));
    }
    if (too_deep) return fail(Error::json(fmt::format("nesting deeper than {} levels", kMaxJsonDepth)));
    if (!value.is_object()) {
        return fail(Error::json(fmt::format("type must be object, but is {}", value.type_name())));
    }
    if (envelope_duplicate)
        return fail(Error::json(fmt::format("duplicate field `{}`", *envelope_duplicate)));

    WsEnvelope envelope;
    auto type = value.find("type");
    if (type == value.end()) return fail(Error::json("missing field `type`"));
    if (!type->is_string()) {
        return fail(Error::json(fmt::format("type: type must be string, but is {}", type->type_name())));
    }
    envelope.type = type->get<std::string>();
    if (auto it = value.find("accountId"); it != value.end()) envelope.account_id = std::move(*it);
    if (auto it = value.find("body"); it != value.end()) envelope.body = std::move(*it);
    envelope.body_duplicate = std::move(body_duplicate);
    return envelope;
}

}  // namespace pelbrook::dxtrade
