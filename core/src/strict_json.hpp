#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/src/error.hpp"
#include "core/src/types.hpp"

namespace pelbrook {

// A member name given a second time in one object.
struct DuplicateMember {
    // 1 for a member of the outermost object, 2 for one nested in it, and so on.
    std::size_t depth;
    // The member of the outermost object that the duplicate lies in (or is).
    std::string_view top_member;
    std::string_view name;
};

// Says whether reading goes on after a duplicate; the later value then replaces the earlier.
using DuplicateHandler = std::function<bool(const DuplicateMember&)>;

// Parses JSON text into a value as the strict readers need it, building the value directly (no
// filtering callback), so that it costs about what a plain parse does. Nesting deeper than
// kMaxJsonDepth fails; each member given twice goes to `on_duplicate`, and reading stops with
// a "duplicate field" error when it says so.
Result<nlohmann::json> read_json(std::string_view text, const DuplicateHandler& on_duplicate);

}  // namespace pelbrook
