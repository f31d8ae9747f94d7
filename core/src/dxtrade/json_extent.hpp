#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pelbrook::dxtrade {

// Finds where a JSON object written at the start of some text ends, by its structure alone,
// without building any value. The push framing uses it when a length prefix and the text
// disagree: a JSON object ends at its closing brace whatever its prefix announced. The scan
// may be resumed as more text arrives. Grammar is checked only as far as it shows where one
// message stops and the next begins (a "|" or a length outside a string ends a broken one);
// the envelope parser judges the rest.
class JsonExtent {
public:
    enum class Status : std::uint8_t { Incomplete, Complete, Broken };
    struct Outcome {
        Status status;
        // Complete: one past the closing brace. Broken: the byte that cannot continue the object.
        std::size_t at;
    };

    // Scans text[from, end); text[0, from) must be what earlier calls of this scan were given.
    Outcome scan(std::string_view text, std::size_t from);

private:
    enum class Expect : std::uint8_t { Object, Value, ValueOrEnd, Key, KeyOrEnd, Colon, CommaOrEnd };

    // Handles one byte outside strings and scalars; false when it cannot continue the object.
    bool structural(char c);
    bool open(char bracket);
    bool close(char bracket);

    std::vector<char> open_;
    Expect expect_ = Expect::Object;
    bool in_string_ = false;
    bool escaped_ = false;
    bool string_is_key_ = false;
    bool in_scalar_ = false;
};

}  // namespace pelbrook::dxtrade
