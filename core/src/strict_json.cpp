#include "core/src/strict_json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace pelbrook {

using nlohmann::json;

namespace {

// A SAX handler that builds the value as nlohmann's own DOM parser does, plus the depth bound
// and the duplicate check (a lookup in the object being built, nothing kept on the side).
class StrictBuilder {
public:
    explicit StrictBuilder(const DuplicateHandler& on_duplicate) : on_duplicate_(on_duplicate) {}

    bool null() { return put(json(nullptr)); }
    bool boolean(bool value) { return put(json(value)); }
    bool number_integer(json::number_integer_t value) { return put(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return put(json(value)); }
    bool number_float(json::number_float_t value, const std::string&) { return put(json(value)); }
    bool string(std::string& value) { return put(json(std::move(value))); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& name) {
        auto& members = open_.back()->get_ref<json::object_t&>();
        // An existing name is left unmoved, so it can still be reported.
        auto [slot, fresh] = members.try_emplace(std::move(name));
        if (open_.size() == 1) top_member_ = slot->first;
        if (!fresh && !on_duplicate_({open_.size(), top_member_, slot->first})) {
            error_ = Error::json(fmt::format("duplicate field `{}`", slot->first));
            return false;
        }
        slot_ = &slot->second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = Error::json(e.what());
        return false;
    }

    Result<json> result() && {
        if (error_) return fail(*error_);
        return std::move(root_);
    }

private:
    json* place(json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        if (open_.back()->is_array()) {
            auto& items = open_.back()->get_ref<json::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    bool put(json&& value) {
        place(std::move(value));
        return true;
    }

    bool open(json::value_t kind) {
        if (open_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
            error_ = Error::json(fmt::format("nesting deeper than {} levels", kMaxJsonDepth));
            return false;
        }
        open_.push_back(place(json(kind)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    const DuplicateHandler& on_duplicate_;
    json root_;
    // The containers being filled, outermost first; an open container is the last element of
    // its parent, so no later insertion moves it.
    std::vector<json*> open_;
    json* slot_ = nullptr;
    // The name as the outermost object keeps it: a member stays where it is while reading goes on.
    std::string_view top_member_;
    std::optional<Error> error_;
};

}  // namespace

Result<json> read_json(std::string_view text, const DuplicateHandler& on_duplicate) {
    StrictBuilder builder(on_duplicate);
    try {
        json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const json::exception& e) {
        return fail(Error::json(e.what()));
    }
    return std::move(builder).result();
}

}  // namespace pelbrook
