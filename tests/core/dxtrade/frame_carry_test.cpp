#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/dxtrade/frame.hpp"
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

struct Case {
    const char* name;
    std::vector<std::string> feeds;
    // What each feed delivers, in order.
    std::vector<std::vector<std::string>> delivered;
};

std::vector<Case> cases() {
    const std::string a = framed(envelope("A", "1"));
    const std::string b = framed(envelope("B", R"("p|q")"));
    const std::string wide = "26|" + kWide;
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

TEST(FrameCarry, IncompleteMessagesAreCompletedByTheNextWebSocketMessage) {
    for (const auto& c : cases()) {
        TraceLog log;
        AtmosphereFramer framer(log.trace());
        ASSERT_EQ(c.feeds.size(), c.delivered.size()) << c.name;
        for (std::size_t i = 0; i < c.feeds.size(); ++i) {
            EXPECT_EQ(describe(framer.feed(c.feeds[i])), c.delivered[i]) << c.name << ", feed " << i;
        }
        EXPECT_EQ(framer.pending_bytes(), 0u) << c.name;
    }
}

TEST(FrameCarry, HeldMessageIsCountedUntilComplete) {
    const std::string a = framed(envelope("A", "1"));
    TraceLog log;
    AtmosphereFramer framer(log.trace());
    EXPECT_TRUE(framer.feed(a.substr(0, 9)).messages.empty());
    EXPECT_EQ(framer.pending_bytes(), 9u);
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
    EXPECT_EQ(framer.feed(framed(envelope("A", "1"))).tracking_id, std::nullopt);
    EXPECT_EQ(framer.feed("36|" + second).tracking_id, second);
}

TEST(FrameCarry, ASingleFrameOnItsOwnHoldsNothingBack) {
    const std::string a = envelope("A", "1");
    TraceLog log;
    // A length longer than the frame: on its own the frame is read unframed.
    EXPECT_EQ(describe(parse_atmosphere_frame("999|" + a, log.trace())), std::vector<std::string>{"A 1"});
    EXPECT_TRUE(describe(parse_atmosphere_frame(framed(a).substr(0, 10), log.trace())).empty());
}

}  // namespace
}  // namespace pelbrook::dxtrade
