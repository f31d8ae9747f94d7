/*
 * Checks WsEnvelope::parse, which reads one push-channel text into a type, an account id and a
 * body. Members that are absent come back as JSON null, and unknown top-level members are ignored.
 * Any text that cannot be an envelope fails with an Error of kind Json. A repeated member inside
 * the body does not fail the parse; the name of the first repeated member is kept in
 * body_duplicate.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/src/dxtrade/envelope.hpp"
#include "core/src/dxtrade/types.hpp"

namespace pelbrook::dxtrade {
namespace {

using nlohmann::json;

// account_text is the expected value_to_string of the account id: a string comes back as it is, a
// number as decimal text (42 gives "42"), and null gives the empty string.
TEST(DecodeEnvelope, ReadsTypeAccountAndBody) {
    struct Case {
        const char* text;
        const char* type;
        json account_id;
        json body;
        const char* account_text;
    };
    // The fourth case shows that member order does not matter and that unknown members are
    // ignored, even one whose own keys repeat. That repeat sets neither a failure nor
    // body_duplicate. The fifth case shows that whitespace around the object is allowed and that
    // an empty type string is accepted.
    const Case cases[] = {
        {R"({"type":"QUOTE","accountId":"A1","body":[1]})", "QUOTE", "A1", json::parse("[1]"), "A1"},
        {R"({"type":"QUOTE","accountId":42,"body":{}})", "QUOTE", 42, json::object(), "42"},
        {R"({"type":"QUOTE"})", "QUOTE", nullptr, nullptr, ""},
        {R"({"body":"x","extra":{"a":1,"a":2},"type":"T","extra2":5})", "T", nullptr, "x", ""},
        {R"(  {"type":""}  )", "", nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        auto envelope = WsEnvelope::parse(c.text);
        // The streamed message is built only when the assertion fails, so error() is only called
        // on a result that holds an error.
        ASSERT_TRUE(envelope.has_value()) << c.text << ": " << envelope.error().display();
        EXPECT_EQ(envelope->type, c.type) << c.text;
        EXPECT_EQ(envelope->account_id, c.account_id) << c.text;
        EXPECT_EQ(envelope->body, c.body) << c.text;
        EXPECT_EQ(value_to_string(envelope->account_id), c.account_text) << c.text;
        // None of these bodies repeats a member, so the flag stays clear even when keys repeat
        // elsewhere.
        EXPECT_FALSE(envelope->body_duplicate) << c.text;
    }
}

// Rejected inputs include: nothing at all, non-JSON, JSON that is not an object, a missing or
// non-string type, a repeated top-level type, body or accountId, a second document after the
// first, a cut-off text, nesting that is too deep, and raw bytes that are not valid UTF-8.
TEST(DecodeEnvelope, RefusesWhatIsNotAnEnvelope) {
    // These arrays are balanced and well formed, so this case can only be refused because of its
    // nesting depth.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // 5000 unclosed braces are both too deep and truncated; the parse must still come back as an
    // error.
    const std::string deep_body = R"({"type":"T","body":)" + std::string(5000, '{');
    const std::string cases[] = {
        "",
        "not json",
        "[1,2]",
        "\"QUOTE\"",
        "null",
        R"({"accountId":"A1","body":[]})",
        R"({"type":5})",
        R"({"type":null})",
        R"({"type":"QUOTE","type":"ORDERS"})",
        R"({"type":"QUOTE","body":[],"body":[]})",
        R"({"type":"QUOTE","accountId":1,"accountId":2})",
        R"({"type":"QUOTE"}{"type":"ORDERS"})",
        R"({"type":"QUOTE","body":[)",
        R"({"type":"T","body":)" + deep + "}",
        deep_body,
        "{\"type\":\"T\",\"body\":\"\xff\xfe\"}",
    };
    for (const auto& text : cases) {
        auto envelope = WsEnvelope::parse(text);
        // Only the first 80 characters are printed, so the long cases do not flood the failure
        // output.
        EXPECT_FALSE(envelope.has_value()) << text.substr(0, 80);
        // The kind is read only when the parse failed; an unexpected success has already been
        // reported above.
        if (!envelope) {
            EXPECT_EQ(envelope.error().kind(), Error::Kind::Json) << text.substr(0, 80);
        }
    }
}

// A member counts as repeated only when it appears twice in the same object inside the body, at
// any depth. The same key in sibling objects does not count, and neither does a repeat outside the
// body. When there are several repeats, the one whose second copy comes first in the text wins:
// the second "z" comes before the second "y", so "z" is reported.
TEST(DecodeEnvelope, RemembersTheFirstMemberGivenTwiceInsideTheBody) {
    struct Case {
        const char* text;
        // nullopt means no object inside the body repeats a member.
        std::optional<std::string> duplicate;
    };
    const Case cases[] = {
        {R"({"type":"T","body":[{"a":1},{"a":2}]})", std::nullopt},
        {R"({"type":"T","body":{"a":{"b":1},"c":{"b":2}}})", std::nullopt},
        {R"({"type":"T","body":[{"a":1,"b":2,"a":3}]})", "a"},
        {R"({"type":"T","body":{"x":[{"k":{"z":1,"z":2}}],"y":1,"y":2}})", "z"},
        {R"({"body":{"q":1,"q":2},"type":"T"})", "q"},
        {R"({"type":"T","other":{"q":1,"q":2},"body":{}})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto envelope = WsEnvelope::parse(c.text);
        ASSERT_TRUE(envelope.has_value()) << c.text;
        EXPECT_EQ(envelope->body_duplicate, c.duplicate) << c.text;
    }
}

}  // namespace
}  // namespace pelbrook::dxtrade
