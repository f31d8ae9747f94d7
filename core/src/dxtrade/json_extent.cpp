/*
 * Follows one JSON object's structure byte by byte with a state machine whose fields carry over
 * between scan calls. scan handles the inside of strings and scalars itself and hands every other
 * non-blank byte to structural, which checks it against expect_. open and close keep the stack of
 * unclosed brackets, and an empty stack right after a byte means the object ended there. Values
 * are never built; only bracket nesting, key and value order, and string and scalar boundaries are
 * checked.
 */
#include "core/src/dxtrade/json_extent.hpp"

#include "core/src/types.hpp"

namespace pelbrook::dxtrade {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters of numbers and of true, false and null.
bool is_scalar_char(char c) {
    // The spelling of a scalar is not checked, so "1e5" and "true" each simply run until some
    // other byte.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
           c == '-' || c == '.';
}

// A scalar may begin only with a digit, '-', or the first letter of true, false or null.
bool starts_scalar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == 't' || c == 'f' || c == 'n'; }

}  // namespace

JsonExtent::Outcome JsonExtent::scan(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string_) {
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '"') {
                in_string_ = false;
                expect_ = string_is_key_ ? Expect::Colon : Expect::CommaOrEnd;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                // A raw control byte inside a string is broken; an escaped one such as \n is just
                // two ordinary bytes.
                return {Status::Broken, i};
            }
            continue;
        }
        if (in_scalar_) {
            // The byte that ends a scalar is not consumed: it falls through and is handled as
            // blank or structural in the same pass.
            if (is_scalar_char(c)) continue;
            in_scalar_ = false;
            expect_ = Expect::CommaOrEnd;
        }
        if (is_blank(c)) continue;
        if (!structural(c)) return {Status::Broken, i};
        // For example, {"a":1} is walked as: '{' opens, the key closes at its quote, ':' expects a
        // value, '1' starts a scalar, and '}' ends it and closes the stack, giving Complete at 7.
        if (open_.empty()) return {Status::Complete, i + 1};
    }
    return {Status::Incomplete, text.size()};
}

bool JsonExtent::structural(char c) {
    switch (expect_) {
        // Before the first bracket only '{' is accepted, so text that starts with '[' or a scalar
        // is broken.
        case Expect::Object: return c == '{' && open(c);
        case Expect::ValueOrEnd:
            if (c == ']') return close(c);
            [[fallthrough]];
        case Expect::Value:
            if (c == '{' || c == '[') return open(c);
            if (c == '"') {
                in_string_ = true;
                string_is_key_ = false;
                return true;
            }
            if (starts_scalar(c)) {
                in_scalar_ = true;
                return true;
            }
            return false;
        case Expect::KeyOrEnd:
            if (c == '}') return close(c);
            [[fallthrough]];
        case Expect::Key:
            if (c != '"') return false;
            in_string_ = true;
            string_is_key_ = true;
            return true;
        case Expect::Colon:
            if (c != ':') return false;
            expect_ = Expect::Value;
            return true;
        case Expect::CommaOrEnd:
            if (c == ',') {
                // After a comma an object expects a key and an array a value, and neither accepts
                // a closer, so "[1,]" is broken at ']'.
                expect_ = open_.back() == '{' ? Expect::Key : Expect::Value;
                return true;
            }
            return close(c);
    }
    return false;
}

bool JsonExtent::open(char bracket) {
    // Nesting deeper than kMaxJsonDepth counts as broken instead of growing the stack.
    if (open_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) return false;
    open_.push_back(bracket);
    expect_ = bracket == '{' ? Expect::KeyOrEnd : Expect::ValueOrEnd;
    return true;
}

bool JsonExtent::close(char bracket) {
    // Any byte other than '}' or ']' maps to '\0', which matches no stored bracket, so it fails; a
    // '}' facing an open '[' fails too.
    if (open_.empty() || (bracket == '}' ? '{' : bracket == ']' ? '[' : '\0') != open_.back()) return false;
    open_.pop_back();
    expect_ = Expect::CommaOrEnd;
    return true;
}

}  // namespace pelbrook::dxtrade
