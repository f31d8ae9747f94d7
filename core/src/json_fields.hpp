/*
 * Reads the members of one JSON object into typed optionals and records the first wrong kind or
 * out-of-range integer instead of throwing, so a record reader can ask for every field in turn and
 * then call finish to get either the record or that one error. Every accessor goes through find,
 * which goes through member: an object of at most 48 members is indexed once into a fixed array,
 * while a larger one or a non-object is searched with the json's own find. A missing or null
 * member reads as absent without any error, so a required field's absence must be reported by the
 * caller through missing. The reader keeps a reference to the object, which must outlive it.
 */
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/src/error.hpp"
#include "core/src/types.hpp"

namespace pelbrook {

using nlohmann::json;

// Reads one JSON object field by field; the first wrong kind fails the whole record.
class JsonFields {
public:
    // A record's members are listed once, so that each field's lookup compares lengths before
    // text instead of walking the map's string comparisons; a larger object is looked up in its map.
    explicit JsonFields(const json& object) : object_(object) {
        // A non-object, or an object with more than kListed members, leaves listed_all_ false, so
        // member falls back to object_.find.
        if (!object.is_object() || object.size() > kListed) return;
        // The names and values point into the object's own map, so they stay valid only while that
        // object is alive and unchanged.
        for (const auto& [name, value] : object.get_ref<const json::object_t&>())
            listed_[count_++] = Member{name.data(), name.size(), &value};
        // Set only once every member is listed; an empty object lists none, and every lookup then
        // finds nothing.
        listed_all_ = true;
    }

    // Empty while every field read so far had the kind asked for.
    const std::optional<Error>& error() const { return error_; }

    // The member as given, null included; nullptr when there is none.
    const json* member(std::string_view key) const {
        if (listed_all_) {
            for (std::size_t i = 0; i < count_; ++i) {
                const Member& m = listed_[i];
                // The length is compared first, so most mismatches are rejected without comparing
                // any text.
                if (m.size == key.size() && std::string_view(m.name, m.size) == key) return m.value;
            }
            return nullptr;
        }
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    // Missing and null are both "absent".
    const json* find(std::string_view key) const {
        const json* v = member(key);
        return v && !v->is_null() ? v : nullptr;
    }

    std::optional<std::string> text(std::string_view key) {
        const json* v = find(key);
        if (!v) return std::nullopt;
        // A value of the wrong kind also yields absent, just like a missing field; only error()
        // tells the two apart.
        if (!v->is_string()) return wrong(key, "string", *v);
        return v->get<std::string>();
    }

    std::optional<double> number(std::string_view key) {
        const json* v = find(key);
        if (!v) return std::nullopt;
        // is_number also accepts integer and unsigned values; a large 64-bit integer becomes the
        // nearest double.
        if (!v->is_number()) return wrong(key, "number", *v);
        return v->get<double>();
    }

    std::optional<std::int64_t> integer(std::string_view key) {
        return ranged_integer<std::int64_t>(key, "64-bit integer");
    }

    std::optional<std::int32_t> small_integer(std::string_view key) {
        return ranged_integer<std::int32_t>(key, "32-bit integer");
    }

    std::optional<bool> flag(std::string_view key) {
        const json* v = find(key);
        if (!v) return std::nullopt;
        if (!v->is_boolean()) return wrong(key, "boolean", *v);
        return v->get<bool>();
    }

    std::optional<json> raw(std::string_view key) {
        const json* v = find(key);
        if (!v) return std::nullopt;
        // Returns a copy of the value, of any kind.
        return *v;
    }

    // These two never record an error here, since neither calls refuse; what they return for an
    // odd kind is up to nan_as_none and string_or_number.
    std::optional<double> lenient_number(std::string_view key) { return nan_as_none(find(key)); }
    std::optional<std::string> lenient_text(std::string_view key) { return string_or_number(find(key)); }

    template <typename Record>
    std::optional<Record> record(std::string_view key, Result<Record> (*read)(const json&)) {
        const json* v = find(key);
        if (!v) return std::nullopt;
        auto r = read(*v);
        // The nested reader's message is prefixed with the key, e.g. "limits: missing field
        // `max`".
        if (!r) return refuse(fmt::format("{}: {}", key, r.error().message()));
        return std::move(*r);
    }

    template <typename Record>
    std::optional<std::vector<Record>> list(std::string_view key, Result<Record> (*read)(const json&)) {
        const json* v = find(key);
        if (!v) return std::nullopt;
        if (!v->is_array()) return wrong(key, "array", *v);
        std::vector<Record> out;
        out.reserve(v->size());
        for (std::size_t i = 0; i < v->size(); ++i) {
            auto r = read((*v)[i]);
            // The element's index joins the key in the message, e.g. "orders[3]: …", and the list
            // built so far is dropped.
            if (!r) return refuse(fmt::format("{}[{}]: {}", key, i, r.error().message()));
            out.push_back(std::move(*r));
        }
        return out;
    }

    std::optional<std::map<std::string, std::string>> text_map(std::string_view key) {
        const json* v = find(key);
        if (!v) return std::nullopt;
        if (!v->is_object()) return wrong(key, "object", *v);
        std::map<std::string, std::string> out;
        for (const auto& [k, item] : v->items()) {
            // A single entry that is not a string fails the whole map, and the error names the
            // map's key.
            if (!item.is_string()) return wrong(key, "object of strings", item);
            out.emplace(k, item.get<std::string>());
        }
        return out;
    }

    std::optional<std::vector<std::string>> texts(std::string_view key) {
        const json* v = find(key);
        if (!v) return std::nullopt;
        return text_list(key, *v);
    }

    // A list that may be missing (empty) but not null.
    std::vector<std::string> texts_or_empty(std::string_view key) {
        // Uses member rather than find, so a null reaches text_list and is recorded as the wrong
        // kind, while a missing member quietly gives an empty list; any failure also yields an
        // empty list.
        const json* v = member(key);
        if (!v) return {};
        return text_list(key, *v).value_or(std::vector<std::string>{});
    }

    // Returns nullopt like the accessors, so it can stand in their place within an expression.
    std::nullopt_t missing(std::string_view key) { return refuse(fmt::format("missing field `{}`", key)); }

    // Keeps the first failure; later ones are dropped.
    std::nullopt_t refuse(std::string message) {
        // Only the first failure is kept, so the message always points at the earliest bad field.
        if (!error_) error_ = Error::json(std::move(message));
        return std::nullopt;
    }

private:
    std::optional<std::vector<std::string>> text_list(std::string_view key, const json& v) {
        if (!v.is_array()) return wrong(key, "array", v);
        std::vector<std::string> out;
        out.reserve(v.size());
        for (const auto& item : v) {
            if (!item.is_string()) return wrong(key, "array of strings", item);
            out.push_back(item.get<std::string>());
        }
        return out;
    }

    template <typename Int>
    std::optional<Int> ranged_integer(std::string_view key, const char* expected) {
        const json* v = find(key);
        if (!v) return std::nullopt;
        // Unsigned values are checked on their own because one above the int64 maximum would not
        // fit get<std::int64_t>; e.g. 4000000000 read by small_integer exceeds 2147483647 and is
        // out of range.
        if (v->is_number_unsigned()) {
            auto u = v->get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return out_of_range(key, *v);
            return static_cast<Int>(u);
        }
        // Unsigned values have already returned, so this branch handles signed integers only; a
        // float such as 3.0 is not an integer and falls through to wrong.
        if (v->is_number_integer()) {
            auto i = v->get<std::int64_t>();
            if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max())
                return out_of_range(key, *v);
            return static_cast<Int>(i);
        }
        return wrong(key, expected, *v);
    }

    std::nullopt_t wrong(std::string_view key, const char* expected, const json& got) {
        return refuse(fmt::format("{}: type must be {}, but is {}", key, expected, got.type_name()));
    }
    std::nullopt_t out_of_range(std::string_view key, const json& got) {
        // dump writes the number as it was stored, so the message shows the exact value that was
        // refused.
        return refuse(fmt::format("{}: integer {} out of range", key, got.dump()));
    }

    // Plain pointers and a length, so that the list is not cleared before each record.
    struct Member {
        const char* name;
        std::size_t size;
        const json* value;
    };
    // Room for every record the brokers send; an object with more members uses its map.
    static constexpr std::size_t kListed = 48;

    const json& object_;
    // Entries past count_ are never read.
    std::array<Member, kListed> listed_;
    std::size_t count_ = 0;
    bool listed_all_ = false;
    std::optional<Error> error_;
};

// Succeeds with an empty result; otherwise the error names the kind that was found.
inline Result<void> expect_object(const json& value) {
    if (!value.is_object())
        return fail(Error::json(fmt::format("type must be object, but is {}", value.type_name())));
    return {};
}

template <typename Record>
Result<Record> finish(const JsonFields& r, Record record) {
    // An error recorded during reading wins over the record, even when its fields were all filled.
    if (r.error()) return fail(*r.error());
    return record;
}

}  // namespace pelbrook
