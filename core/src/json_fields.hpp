#pragma once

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
    explicit JsonFields(const json& object) : object_(object) {}

    const std::optional<Error>& error() const { return error_; }
    const json& object() const { return object_; }

    // Missing and null are both "absent".
    // By view, so that each comparison of the lookup knows the name's length.
    const json* find(std::string_view key) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }

    std::optional<std::string> text(std::string_view key) {
        const json* v = find(key);
        if (!v) return std::nullopt;
        if (!v->is_string()) return wrong(key, "string", *v);
        return v->get<std::string>();
    }

    std::optional<double> number(std::string_view key) {
        const json* v = find(key);
        if (!v) return std::nullopt;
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
        return *v;
    }

    std::optional<double> lenient_number(std::string_view key) { return nan_as_none(find(key)); }
    std::optional<std::string> lenient_text(std::string_view key) { return string_or_number(find(key)); }

    template <typename Record>
    std::optional<Record> record(std::string_view key, Result<Record> (*read)(const json&)) {
        const json* v = find(key);
        if (!v) return std::nullopt;
        auto r = read(*v);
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
        auto it = object_.find(key);
        if (it == object_.end()) return {};
        return text_list(key, *it).value_or(std::vector<std::string>{});
    }

    std::nullopt_t missing(std::string_view key) { return refuse(fmt::format("missing field `{}`", key)); }

    // Keeps the first failure; later ones are dropped.
    std::nullopt_t refuse(std::string message) {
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
        if (v->is_number_unsigned()) {
            auto u = v->get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return out_of_range(key, *v);
            return static_cast<Int>(u);
        }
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
        return refuse(fmt::format("{}: integer {} out of range", key, got.dump()));
    }

    const json& object_;
    std::optional<Error> error_;
};

inline Result<void> expect_object(const json& value) {
    if (!value.is_object())
        return fail(Error::json(fmt::format("type must be object, but is {}", value.type_name())));
    return {};
}

template <typename Record>
Result<Record> finish(const JsonFields& r, Record record) {
    if (r.error()) return fail(*r.error());
    return record;
}

}  // namespace pelbrook
