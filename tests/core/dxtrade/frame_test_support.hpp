#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/dxtrade/framing.hpp"

namespace pelbrook::dxtrade::testing {

// A message of an unknown type keeps its body, so it shows exactly what the framing delivered.
inline std::string envelope(const std::string& type, const std::string& body_json) {
    return fmt::format(R"({{"type":"{}","body":{}}})", type, body_json);
}

// An ASCII message with its length prefix.
inline std::string framed(const std::string& ascii_message) {
    return fmt::format("{}|{}", ascii_message.size(), ascii_message);
}

// Each message as "TYPE body" (unknown types) or the variant's name.
inline std::vector<std::string> describe(const AtmosphereFrame& frame) {
    std::vector<std::string> out;
    for (const auto& m : frame.messages) {
        if (const auto* u = std::get_if<message::Unhandled>(&m.value)) {
            out.push_back(u->type + " " + u->body.dump());
        } else if (const auto* q = std::get_if<message::Quotes>(&m.value)) {
            out.push_back(fmt::format("Quotes {}", q->quotes.size()));
        } else if (const auto* o = std::get_if<message::Orders>(&m.value)) {
            out.push_back(fmt::format("Orders {} {}", o->account, o->orders.size()));
        } else if (m.is_accounts()) {
            out.push_back("Accounts");
        } else {
            out.push_back(fmt::format("variant {}", m.value.index()));
        }
    }
    return out;
}

}  // namespace pelbrook::dxtrade::testing
