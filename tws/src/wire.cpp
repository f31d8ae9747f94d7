/*
 * Encodes outgoing messages and decodes incoming ones in the NUL-separated field format.
 * MessageWriter appends each value as a field ending in NUL and keeps the first problem as an
 * error, which frame() reports instead of producing bytes; frame_payload prepends the 4-byte
 * big-endian length. FieldReader walks a payload one field at a time: the first error sticks,
 * every later read returns an empty or zero value, and empty fields or unset sentinels become
 * absent values. split_fields and unescape_unicode are independent helpers for raw field lists and
 * escaped text.
 */
#include "tws/src/wire.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "tws/src/utf8.hpp"

namespace tws {

namespace {

// Accepts only 0x20 to 0x7e, so control characters, a NUL that would split the field, and any byte
// of 0x80 or above are refused.
bool printable_ascii(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

// Exactly the first four characters must be hex digits: "00e9" gives 0xE9, while "12g4" or fewer
// than four characters give nothing.
std::optional<std::uint32_t> hex4(std::string_view text) {
    if (text.size() < 4) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + 4, value, 16);
    if (ec != std::errc() || end != text.data() + 4) return std::nullopt;
    return value;
}

}  // namespace

MessageWriter& MessageWriter::add(std::string_view text) {
    // The text is appended even when it is refused, and only the first error is kept; frame() then
    // fails.
    if (!printable_ascii(text) && !error_) {
        error_ = "text field holds a character outside printable ASCII";
    }
    payload_.append(text);
    payload_ += '\0';
    return *this;
}

MessageWriter& MessageWriter::add(std::int64_t value) {
    char buffer[24];
    // 24 characters hold any 64-bit integer with its sign, so the result code is not checked.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    payload_.append(buffer, end);
    payload_ += '\0';
    return *this;
}

MessageWriter& MessageWriter::add(double value) {
    // A non-finite value is recorded as an error, while format_decimal still writes "0" so the
    // field count stays right.
    if (!std::isfinite(value) && !error_) error_ = "number field is not finite";
    payload_ += format_decimal(value);
    payload_ += '\0';
    return *this;
}

// An absent value becomes an empty field.
MessageWriter& MessageWriter::add(std::optional<double> value) {
    if (value) return add(*value);
    return add_empty();
}

MessageWriter& MessageWriter::add_unset_int(std::optional<int> value) {
    if (value) return add(*value);
    return add_empty();
}

Result<std::string> MessageWriter::frame() const {
    // The error is checked before the length, so a bad field is reported even in an oversized
    // message.
    if (error_) return fail(*error_);
    if (payload_.size() > max_frame_length) return fail("message too long");
    return frame_payload(payload_);
}

// A 300-byte payload gets the prefix 00 00 01 2C.
std::string frame_payload(std::string_view payload) {
    std::string out;
    auto n = static_cast<std::uint32_t>(payload.size());
    out += static_cast<char>((n >> 24) & 0xFF);
    out += static_cast<char>((n >> 16) & 0xFF);
    out += static_cast<char>((n >> 8) & 0xFF);
    out += static_cast<char>(n & 0xFF);
    out.append(payload);
    return out;
}

// Fixed notation never uses an exponent, and without a precision it gives the shortest text that
// reads back exactly: 0.1 gives "0.1", and 1e20 gives "100000000000000000000".
std::string format_decimal(double value) {
    if (!std::isfinite(value)) return "0";
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

FieldReader::FieldReader(std::string_view payload) : payload_(payload) {}

void FieldReader::set_error(std::string message) {
    if (!error_) error_ = std::move(message);
}

// Once an error is set, every read returns nothing. It tells a payload that has run out of fields
// from a last field that lacks its NUL; index_ counts the fields consumed.
std::optional<std::string_view> FieldReader::next() {
    if (error_) return std::nullopt;
    if (pos_ >= payload_.size()) {
        set_error("message ends after " + std::to_string(index_) + " fields; more were expected");
        return std::nullopt;
    }
    auto nul = payload_.find('\0', pos_);
    if (nul == std::string_view::npos) {
        set_error("message ends inside field " + std::to_string(index_) + " (no terminating NUL)");
        return std::nullopt;
    }
    auto field = payload_.substr(pos_, nul - pos_);
    pos_ = nul + 1;
    ++index_;
    return field;
}

std::string_view FieldReader::str() { return next().value_or(std::string_view()); }

// Parsed as 64-bit and then range-checked: "3000000000" sets an error and gives 0.
std::int32_t FieldReader::i32() {
    auto value = i64();
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        set_error("field " + std::to_string(index_ - 1) + " is out of the 32-bit range");
        return 0;
    }
    return static_cast<std::int32_t>(value);
}

std::int64_t FieldReader::i64() {
    auto field = next();
    // An empty field gives 0 without an error.
    if (!field || field->empty()) return 0;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(field->data(), field->data() + field->size(), value);
    if (ec != std::errc() || end != field->data() + field->size()) {
        set_error("field " + std::to_string(index_ - 1) + " '" + std::string(*field) + "' is not an integer");
        return 0;
    }
    return value;
}

bool FieldReader::boolean() { return i64() != 0; }

std::optional<double> FieldReader::parse_double(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text too large for a double, such as "1e400", gives an infinity of the matching sign instead
    // of an error.
    if (ec == std::errc::result_out_of_range) {
        return text.starts_with('-') ? -std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::infinity();
    }
    if (ec != std::errc() || end != text.data() + text.size()) {
        set_error("field " + std::to_string(index_ - 1) + " '" + std::string(text) + "' is not a number");
        return std::nullopt;
    }
    return value;
}

double FieldReader::dbl() {
    auto field = next();
    // Empty or unparsable fields give 0.
    if (!field || field->empty()) return 0;
    return parse_double(*field).value_or(0);
}

std::optional<std::int32_t> FieldReader::opt_i32() {
    auto field = next();
    if (!field || field->empty()) return std::nullopt;
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(field->data(), field->data() + field->size(), value);
    if (ec != std::errc() || end != field->data() + field->size()) {
        set_error("field " + std::to_string(index_ - 1) + " '" + std::string(*field) + "' is not an integer");
        return std::nullopt;
    }
    // The unset_integer sentinel means no value.
    if (value == unset_integer) return std::nullopt;
    return value;
}

std::optional<double> FieldReader::opt_dbl() {
    auto field = next();
    if (!field || field->empty()) return std::nullopt;
    auto value = parse_double(*field);
    if (value && *value == unset_double) return std::nullopt;
    return value;
}

std::optional<double> FieldReader::decimal() {
    auto field = next();
    if (!field || field->empty()) return std::nullopt;
    // The 32-bit maximum and the 64-bit extremes, compared as text before any parsing, also mean
    // no value.
    if (*field == "2147483647" || *field == "9223372036854775807" || *field == "-9223372036854775808") {
        return std::nullopt;
    }
    auto value = parse_double(*field);
    if (value && *value == unset_double) return std::nullopt;
    return value;
}

// After an error each next() returns at once, so skipping reads no further.
void FieldReader::skip(int count) {
    for (int i = 0; i < count; ++i) next();
}

// Bytes after the last NUL are dropped: "a\0b\0c" gives "a" and "b".
std::vector<std::string> split_fields(std::string_view payload) {
    std::vector<std::string> fields;
    std::size_t pos = 0;
    while (pos < payload.size()) {
        auto nul = payload.find('\0', pos);
        if (nul == std::string_view::npos) break;
        fields.emplace_back(payload.substr(pos, nul - pos));
        pos = nul + 1;
    }
    return fields;
}

std::string unescape_unicode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
            if (auto code = hex4(text.substr(i + 2))) {
                // Moves i to the last hex digit; the loop's increment steps past it.
                i += 5;
                // Characters beyond the first plane come as a pair of escaped surrogates.
                if (*code >= 0xD800 && *code <= 0xDBFF && text.substr(i + 1).starts_with("\\u")) {
                    auto low = hex4(text.substr(i + 3));
                    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                        append_utf8(out, 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00));
                        i += 6;
                        continue;
                    }
                }
                // A surrogate without a valid partner becomes U+FFFD.
                append_utf8(out, *code >= 0xD800 && *code <= 0xDFFF ? 0xFFFD : *code);
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace tws
