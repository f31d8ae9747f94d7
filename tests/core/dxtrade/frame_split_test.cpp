/*
 * Checks how one WebSocket text message splits into push messages. It covers length-prefixed
 * frames, a leading tracking id, unframed envelopes cut at "|", and parts that are neither. The
 * shared cases run through parse_atmosphere_frame, through a fresh AtmosphereFramer, and with
 * tracing off, and must give the same messages each way. The debug lines and their length caps are
 * checked on the stateless path.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/src/dxtrade/framing.hpp"
#include "tests/core/dxtrade/decode_test_support.hpp"
#include "tests/core/dxtrade/frame_test_support.hpp"

namespace pelbrook::dxtrade {
namespace {

using testing::describe;
using testing::envelope;
using testing::expect_lines;
using testing::framed;
using testing::TraceLog;

// One lower-case and one upper-case id, showing that both spellings are taken as tracking ids.
const std::string kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kOtherUuid = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

struct SplitCase {
    const char* name;
    std::string text;
    std::optional<std::string> tracking_id;
    std::vector<std::string> messages;
    std::vector<std::string> lines;  // beginnings of the debug lines, in order
};

// The binary case gives its length, 9, to std::string, because its first byte is NUL and would
// otherwise end the text at once. Its parts of 3 and 2 bytes are logged as non-JSON, and "{" with
// the last byte fails as an envelope.
std::vector<SplitCase> split_cases() {
    // Envelopes of unknown types, so describe prints their type and raw body; b's body has a "|"
    // inside a JSON string.
    const std::string a = envelope("A", "1");
    const std::string b = envelope("B", R"("x|y")");
    // In a log line the account id is written as JSON: quoted for "A1" and bare for 42. A missing
    // body describes as null.
    const std::string c = envelope("C", "2");
    // Single and doubled delimiters inside JSON strings must not split a framed message.
    const std::string pipes = envelope("P", R"({"text":"a|b||c","n":"12|34"})");
    // Bare numbers, empty text and lone delimiters yield nothing and log nothing. A uuid-length
    // part with a letter past f, a second uuid, a trailing "X" and an array each produce a
    // "Non-JSON frame part" line; an object without a type fails as an envelope. Inside the
    // greeting frame, the uuid becomes the tracking id and the numbers pass silently.
    return {
        {"length, uuid, length and one envelope",
         "36|" + kUuid + "|" + framed(a),
         kUuid,
         {"A 1"},
         {"[ws] Got message type=A accountId=null"}},
        {"a bare zero", "0", std::nullopt, {}, {}},
        {"a bare number", "1234", std::nullopt, {}, {}},
        {"an empty frame", "", std::nullopt, {}, {}},
        {"only delimiters", "|||", std::nullopt, {}, {}},
        {"several messages back to back",
         framed(a) + framed(b) + framed(a),
         std::nullopt,
         {"A 1", R"(B "x|y")", "A 1"},
         {"[ws] Got message type=A", "[ws] Got message type=B", "[ws] Got message type=A"}},
        {"a delimiter inside a framed JSON text",
         framed(pipes),
         std::nullopt,
         {R"(P {"n":"12|34","text":"a|b||c"})"},
         {"[ws] Got message type=P"}},
        {"an unframed envelope", a, std::nullopt, {"A 1"}, {"[ws] Got message type=A"}},
        {"unframed envelopes split at the delimiter",
         a + "|" + a,
         std::nullopt,
         {"A 1", "A 1"},
         {"[ws] Got message type=A", "[ws] Got message type=A"}},
        {"two envelopes without a delimiter are dropped whole",
         a + a,
         std::nullopt,
         {},
         {"[ws] Failed to parse envelope: "}},
        {"uuid-long part with a letter beyond f is read as JSON",
         "36|" + std::string(35, 'a') + "g",
         std::nullopt,
         {},
         {"[ws] Non-JSON frame part (36 chars): " + std::string(35, 'a') + "g"}},
        {"only the first uuid is the tracking id",
         "36|" + kUuid + "|36|" + kOtherUuid + "|" + framed(a),
         kUuid,
         {"A 1"},
         {"[ws] Non-JSON frame part (36 chars): " + kOtherUuid, "[ws] Got message type=A"}},
        {"upper-case uuid", framed(kOtherUuid), kOtherUuid, {}, {}},
        {"protocol greeting with the tracking id",
         framed(kUuid + "|1700000000000|60|X") + framed(a),
         kUuid,
         {"A 1"},
         {"[ws] Non-JSON frame part (1 chars): X", "[ws] Got message type=A"}},
        {"heartbeat padding", "1|X", std::nullopt, {}, {"[ws] Non-JSON frame part (1 chars): X"}},
        {"a length too short falls back to the delimiter",
         "5|" + a,
         std::nullopt,
         {"A 1"},
         {"[ws] Got message type=A"}},
        {"a length beyond any message falls back",
         "99999999999|" + a,
         std::nullopt,
         {"A 1"},
         {"[ws] Got message type=A"}},
        {"framing broken after a good message keeps the good one",
         framed(a) + "|zz|" + c,
         std::nullopt,
         {"A 1", "C 2"},
         {"[ws] Got message type=A", "[ws] Non-JSON frame part (2 chars): zz", "[ws] Got message type=C"}},
        {"envelope with an account id",
         framed(R"({"type":"A","accountId":"A1"})"),
         std::nullopt,
         {"A null"},
         {R"([ws] Got message type=A accountId="A1")"}},
        {"envelope with a numeric account id",
         framed(R"({"type":"A","accountId":42})"),
         std::nullopt,
         {"A null"},
         {R"([ws] Got message type=A accountId=42)"}},
        {"a JSON value that is not an envelope",
         "[1,2]|{\"body\":1}",
         std::nullopt,
         {},
         {"[ws] Non-JSON frame part (5 chars): [1,2]", "[ws] Failed to parse envelope: "}},
        {"long garbage is cut in the debug line",
         std::string(250, 'z'),
         std::nullopt,
         {},
         {"[ws] Non-JSON frame part (250 chars): " + std::string(200, 'z')}},
        {"binary garbage",
         std::string("\x00\xff\xfe|\x01\x02|{\x80", 9),
         std::nullopt,
         {},
         {"[ws] Non-JSON frame part (3 chars): ", "[ws] Non-JSON frame part (2 chars): ",
          "[ws] Failed to parse envelope: "}},
        {"a real quote",
         framed(R"({"type":"QUOTE","body":[{"symbol":"EURUSD","bid":1.1}]})"),
         std::nullopt,
         {"Quotes 1"},
         {"[ws] Got message type=QUOTE accountId=null"}},
    };
}

// On the stateless path the tracking id, the messages and the beginnings of the debug lines must
// all match.
TEST(FrameSplit, OneWebSocketMessageOnItsOwn) {
    for (const auto& c : split_cases()) {
        TraceLog log;
        const auto frame = parse_atmosphere_frame(c.text, log.trace());
        EXPECT_EQ(frame.tracking_id, c.tracking_id) << c.name;
        EXPECT_EQ(describe(frame), c.messages) << c.name;
        expect_lines(log.lines(), c.lines, c.name);
    }
}

// Every case is complete in one message, so a framer must give the same result and hold nothing
// back.
TEST(FrameSplit, AFramerReadsAWholeMessageTheSameWay) {
    for (const auto& c : split_cases()) {
        TraceLog log;
        AtmosphereFramer framer(log.trace());
        const auto frame = framer.feed(c.text);
        EXPECT_EQ(frame.tracking_id, c.tracking_id) << c.name;
        EXPECT_EQ(describe(frame), c.messages) << c.name;
        EXPECT_EQ(framer.pending_bytes(), 0u) << c.name;
    }
}

TEST(FrameSplit, NonJsonPartLineCutsLongTextToTwoHundredCharacters) {
    TraceLog log;
    // 250 characters cut to 200 leave all 150 z's and the first 50 y's.
    const std::string part = std::string(150, 'z') + std::string(100, 'y');
    parse_atmosphere_frame(part, log.trace());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "[ws] Non-JSON frame part (250 chars): " + std::string(150, 'z') + std::string(50, 'y'));
}

TEST(FrameSplit, EnvelopeFailureLineCutsTheRawTextToThreeHundredCharacters) {
    TraceLog log;
    // The unterminated JSON string makes the envelope fail. The raw text after " | raw: " is the
    // first 300 of its 420 characters.
    const std::string part = R"({"type":"A","body":")" + std::string(400, 'q');
    parse_atmosphere_frame(part, log.trace());
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string line = log.lines()[0];
    const std::string marker = " | raw: ";
    const auto at = line.find(marker);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_EQ(line.substr(at + marker.size()), part.substr(0, 300));
}

TEST(FrameSplit, QuietWithoutTracing) {
    for (const auto& c : split_cases()) {
        TraceLog log;
        Trace quiet = log.trace();
        // With debug off no case writes a line, yet each still yields its messages.
        quiet.debug = false;
        EXPECT_EQ(describe(parse_atmosphere_frame(c.text, quiet)), c.messages) << c.name;
        EXPECT_TRUE(log.lines().empty()) << c.name;
    }
}

}  // namespace
}  // namespace pelbrook::dxtrade
