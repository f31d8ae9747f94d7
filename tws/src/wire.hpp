#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tws/src/error.hpp"

namespace tws {

// Frames longer than this mean a broken stream, not a big message.
inline constexpr std::uint32_t max_frame_length = 0xFFFFFF;

inline constexpr std::int32_t unset_integer = 2147483647;
inline constexpr double unset_double = 1.7976931348623157E308;

// Builds one outgoing message: every field NUL-terminated, the whole framed by a big-endian
// length. Text fields must be printable ASCII: a NUL inside a field would split it into two
// fields and let outside text forge the rest of the message.
class MessageWriter {
public:
    MessageWriter& add(std::string_view text);
    MessageWriter& add(const char* text) { return add(std::string_view(text)); }
    MessageWriter& add(std::int64_t value);
    MessageWriter& add(int value) { return add(static_cast<std::int64_t>(value)); }
    MessageWriter& add(bool value) { return add(std::string_view(value ? "1" : "0")); }
    // Plain decimal without exponent, "C" locale.
    MessageWriter& add(double value);
    // Empty field for "unset", as the reference encoders send it.
    MessageWriter& add(std::optional<double> value);
    MessageWriter& add_unset_int(std::optional<int> value);
    MessageWriter& add_empty() { return add(std::string_view()); }

    // The framed bytes, or the reason a field could not be encoded.
    Result<std::string> frame() const;

private:
    std::string payload_;
    std::optional<std::string> error_;
};

std::string frame_payload(std::string_view payload);
std::string format_decimal(double value);

// Reads the fields of one payload in order. Every read is bounds-checked; the first failure
// sticks (later reads return defaults) and is reported by error().
class FieldReader {
public:
    explicit FieldReader(std::string_view payload);

    std::string_view str();
    std::int32_t i32();
    std::int64_t i64();
    bool boolean();
    double dbl();
    // Unset-able reads: empty or the sentinel give nothing.
    std::optional<std::int32_t> opt_i32();
    std::optional<double> opt_dbl();
    // Decimal quantity text; every unset spelling gives nothing.
    std::optional<double> decimal();
    void skip(int count = 1);

    bool ok() const { return !error_.has_value(); }
    bool at_end() const { return pos_ >= payload_.size(); }
    std::size_t fields_read() const { return index_; }
    const std::optional<std::string>& error() const { return error_; }
    void set_error(std::string message);

private:
    std::optional<std::string_view> next();
    std::optional<double> parse_double(std::string_view text);

    std::string_view payload_;
    std::size_t pos_ = 0;
    std::size_t index_ = 0;
    std::optional<std::string> error_;
};

// Splits a payload into its fields (text after the last NUL, if any, is ignored).
std::vector<std::string> split_fields(std::string_view payload);

// Decodes the \uXXXX escapes the server puts into error texts and long names, as UTF-8.
std::string unescape_unicode(std::string_view text);

}  // namespace tws
