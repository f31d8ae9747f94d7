/*
 * Drives AtmosphereFramer with WebSocket messages that cut push messages at awkward places. It
 * checks what each feed delivers and that nothing stays held at the end. Length prefixes count
 * UTF-16 units, not bytes. A wrong length never costs the messages after it, and a message past
 * kMaxPushMessageBytes is dropped with a trace line. Used alone, parse_atmosphere_frame keeps
 * nothing between calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/dxtrade/framing.hpp"
#include "tests/core/dxtrade/decode_test_support.hpp"
#include "tests/core/dxtrade/frame_test_support.hpp"

namespace pelbrook::dxtrade {
namespace {

using testing::describe;
using testing::envelope;
using testing::framed;
using testing::TraceLog;

// {"type":"U","body":"é€😀"}: 20 ASCII characters, é and € one UTF-16 unit each, the emoji two,
// then 2 more ASCII: 26 units in 31 bytes.
const std::string kWide = "{\"type\":\"U\",\"body\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}";

// feeds[i] pairs with delivered[i]; expect_deliveries stops any case whose two lists differ in
// length.
struct CarryCase {
    const char* name;
    std::vector<std::string> feeds;
    // What each feed delivers, in order.
    std::vector<std::vector<std::string>> delivered;
};

std::vector<CarryCase> carry_cases() {
    // a is "21|" followed by 21 characters of JSON. b is "25|" followed by 25, and the "|" inside
    // b's body must not end it.
    const std::string a = framed(envelope("A", "1"));
    const std::string b = framed(envelope("B", R"("p|q")"));
    const std::string wide = "26|" + kWide;
    // In the first case, a.substr(0, 10) ends after the prefix and seven characters of JSON, so
    // the first feed delivers nothing and the second delivers both messages. In "split inside a
    // four-byte character", the first feed stops partway through the emoji's bytes.
    return {
        {"a message split over two WebSocket messages",
         {a.substr(0, 10), a.substr(10) + b},
         {{}, {"A 1", R"(B "p|q")"}}},
        {"a message split over three",
         {b.substr(0, 4), b.substr(4, 12), b.substr(16)},
         {{}, {}, {R"(B "p|q")"}}},
        {"split right after the length prefix",
         {a + "23|", R"({"type":"B","body":"z"})"},
         {{"A 1"}, {R"(B "z")"}}},
        {"split at the delimiter inside the JSON text",
         {b.substr(0, b.find("p|") + 2), b.substr(b.find("p|") + 2)},
         {{}, {R"(B "p|q")"}}},
        {"lengths count UTF-16 units", {wide + a}, {{"U \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "A 1"}}},
        // 20 ASCII characters, é, "|", the emoji (two units) and 2 more: 26 units in 29 bytes. Read
        // by bytes it would not follow the framing and the "|" would cut the message.
        {"a delimiter beside wide characters",
         {"26|{\"type\":\"U\",\"body\":\"\xC3\xA9|\xF0\x9F\x98\x80\"}" + a},
         {{"U \"\xC3\xA9|\xF0\x9F\x98\x80\"", "A 1"}}},
        {"split inside a four-byte character",
         {wide.substr(0, 3 + 27), wide.substr(3 + 27) + a},
         {{}, {"U \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "A 1"}}},
        {"a length ending inside a surrogate pair falls back to the delimiter",
         {"23|" + kWide},
         {{"U \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""}}},
        {"an incomplete message that is not JSON is not held", {"50|hello", a}, {{}, {"A 1"}}},
        {"a complete frame after a complete frame", {a, b}, {{"A 1"}, {R"(B "p|q")"}}},
    };
}

// A length prefix that does not match its message, and one cut between WebSocket messages.
std::vector<CarryCase> wrong_and_split_lengths() {
    // a_text is 21 characters, so length is "21", and the digit cases split it into "2" and "1".
    const std::string a_text = envelope("A", "1");
    const std::string b_text = envelope("B", R"("p|q")");
    const std::string a = framed(a_text);
    const std::string b = framed(b_text);
    const std::string length = std::to_string(a_text.size());
    // "999|" announces more than the text holds and "5|" cuts into it; either way A and B both
    // come out. A held message that never completes is dropped once the next frame arrives, and
    // that frame is delivered.
    return {
        {"a length too long holds nothing back", {"999|" + a_text, b}, {{"A 1"}, {R"(B "p|q")"}}},
        {"a length too long inside one message", {"999|" + a_text + b}, {{"A 1", R"(B "p|q")"}}},
        {"a length too short inside one message", {"5|" + a_text + b}, {{"A 1", R"(B "p|q")"}}},
        {"a length too long on a message split in two",
         {"999|" + a_text.substr(0, 10), a_text.substr(10) + b},
         {{}, {"A 1", R"(B "p|q")"}}},
        {"a held message the server cut off between members",
         {"50|" + a_text.substr(0, a_text.find(',') + 1), b},
         {{}, {R"(B "p|q")"}}},
        {"a held message the server cut off inside a text", {"50|{\"type\":\"A", b}, {{}, {R"(B "p|q")"}}},
        {"a held message the server cut off inside a number",
         {"50|{\"type\":\"A\",\"body\":1", b},
         {{}, {R"(B "p|q")"}}},
        {"a message cut off and the next one in the same WebSocket message",
         {"50|{\"type\":\"A\",\"body\":1" + b},
         {{R"(B "p|q")"}}},
        {"length digits split over two WebSocket messages",
         {length.substr(0, 1), length.substr(1) + "|" + a_text},
         {{}, {"A 1"}}},
        {"length digits split after a message",
         {b + length.substr(0, 1), length.substr(1) + "|" + a_text},
         {{R"(B "p|q")"}, {"A 1"}}},
        {"a delimiter after the carried digits", {length, "|" + a_text}, {{}, {"A 1"}}},
        {"a heartbeat number before a frame", {"1234", a}, {{}, {"A 1"}}},
        {"carried digits before an unframed envelope", {"12", a_text}, {{}, {"A 1"}}},
    };
}

// A fresh framer for each case keeps carried bytes from reaching the next case.
void expect_deliveries(const std::vector<CarryCase>& all) {
    for (const auto& c : all) {
        TraceLog log;
        AtmosphereFramer framer(log.trace());
        ASSERT_EQ(c.feeds.size(), c.delivered.size()) << c.name;
        for (std::size_t i = 0; i < c.feeds.size(); ++i) {
            EXPECT_EQ(describe(framer.feed(c.feeds[i])), c.delivered[i]) << c.name << ", feed " << i;
        }
        // Every case, including those with a message cut off, must end with nothing held.
        EXPECT_EQ(framer.pending_bytes(), 0u) << c.name;
    }
}

TEST(FrameCarry, IncompleteMessagesAreCompletedByTheNextWebSocketMessage) { expect_deliveries(carry_cases()); }

TEST(FrameCarry, AWrongLengthNeverSwallowsTheMessagesAfterIt) {
    expect_deliveries(wrong_and_split_lengths());
}

TEST(FrameCarry, ALengthBeyondTheLimitIsRefusedAtOnce) {
    const std::string b = framed(envelope("B", "2"));
    TraceLog log;
    AtmosphereFramer framer(log.trace());
    // One more than the limit, so the framer refuses on the prefix alone, before the message
    // arrives.
    const std::string announced = std::to_string(kMaxPushMessageBytes + 1);
    EXPECT_TRUE(
        framer.feed(announced + R"(|{"type":"Q","body":")" + std::string(1000, 'x')).messages.empty());
    // Nothing was held, so the next feed's 1000 x's and closing "} are not taken as the rest of a
    // message, and they yield no message either.
    EXPECT_EQ(framer.pending_bytes(), 0u);
    EXPECT_TRUE(framer.feed(std::string(1000, 'x') + R"("})").messages.empty());
    EXPECT_EQ(describe(framer.feed(b)), std::vector<std::string>{"B 2"});
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // This refusal line gives the announced length, counted in units.
    EXPECT_EQ(lines.front(), fmt::format("[ws] Refused a push message of {} units: the limit is {}",
                                         announced, kMaxPushMessageBytes));
}

TEST(FrameCarry, AHeldMessageIsRefusedOnceItOutgrowsTheLimit) {
    // Each feed adds one chunk of 1 MiB.
    const std::string chunk(1 << 20, 'x');
    TraceLog log;
    AtmosphereFramer framer(log.trace());
    // The announced 100 is far below what follows, yet the unfinished JSON text is expected to
    // stay held and grow feed by feed.
    EXPECT_TRUE(framer.feed(R"(100|{"type":"Q","body":")" + chunk).messages.empty());
    std::size_t fed = 1;
    while (framer.pending_bytes() > 0) {
        // The held text never passes the limit by more than one chunk; this bound also ends the
        // loop if the text is never refused.
        ASSERT_LE(framer.pending_bytes(), kMaxPushMessageBytes + chunk.size());
        EXPECT_TRUE(framer.feed(chunk).messages.empty());
        ++fed;
    }
    // The refusal comes after limit / 1 MiB feeds in all, counting the first.
    EXPECT_EQ(fed, kMaxPushMessageBytes / chunk.size());
    // After the refusal the framer reads the next frame as usual.
    EXPECT_EQ(describe(framer.feed(framed(envelope("B", "2")))), std::vector<std::string>{"B 2"});
    // This refusal counts bytes, unlike the refusal of an announced length, which counts units.
    EXPECT_EQ(log.lines().front(),
              fmt::format("[ws] Refused a push message longer than {} bytes", kMaxPushMessageBytes));
}

TEST(FrameCarry, HeldMessageIsCountedUntilComplete) {
    const std::string a = framed(envelope("A", "1"));
    TraceLog log;
    AtmosphereFramer framer(log.trace());
    // a.substr(0, 9) is "21|" and six JSON characters.
    EXPECT_TRUE(framer.feed(a.substr(0, 9)).messages.empty());
    // The message is held without its length prefix.
    EXPECT_EQ(framer.pending_bytes(), 9u - (a.find('|') + 1));
    // Holding a message writes no trace line.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(describe(framer.feed(a.substr(9))), std::vector<std::string>{"A 1"});
    EXPECT_EQ(framer.pending_bytes(), 0u);
}

TEST(FrameCarry, EachFrameReportsItsOwnTrackingId) {
    const std::string first = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const std::string second = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
    TraceLog log;
    AtmosphereFramer framer(log.trace());
    EXPECT_EQ(framer.feed("36|" + first).tracking_id, first);
    // A feed without an id reports none; the id from the first feed does not carry over.
    EXPECT_EQ(framer.feed(framed(envelope("A", "1"))).tracking_id, std::nullopt);
    EXPECT_EQ(framer.feed("36|" + second).tracking_id, second);
}

TEST(FrameCarry, ASingleFrameOnItsOwnHoldsNothingBack) {
    const std::string a = envelope("A", "1");
    TraceLog log;
    // A length longer than the frame: on its own the frame is read unframed.
    EXPECT_EQ(describe(parse_atmosphere_frame("999|" + a, log.trace())), std::vector<std::string>{"A 1"});
    // The first ten characters of a frame yield nothing, and with no framer there is nowhere to
    // keep them.
    EXPECT_TRUE(describe(parse_atmosphere_frame(framed(a).substr(0, 10), log.trace())).empty());
}

}  // namespace
}  // namespace pelbrook::dxtrade
