#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/core/dxtrade/fuzz/push_feed.hpp"
#include "tests/support/files.hpp"

namespace pelbrook::dxtrade {
namespace {

using pelbrook::testing::read_file;

const std::filesystem::path kFuzzDir = DXTRADE_FUZZ_DIR;

template <typename E>
std::size_t kind() {
    return BrokerEvent(E{}).index();
}

// The fuzzer's seeds are realistic push frames: fed as the stream thread feeds them, each gives
// the events it was written for and leaves nothing half read. A seed that no longer decodes
// would leave the fuzzer starting from nothing.
TEST(PushFuzzInputs, SeedsGiveTheirEvents) {
    struct Seed {
        const char* file;
        std::vector<std::size_t> kinds;
    };
    const auto quote = kind<event::PriceUpdate>();
    const std::vector<Seed> seeds = {
        {"accounts_with_tracking_id", {kind<event::Accounts>()}},
        {"positions", {kind<event::Positions>()}},
        {"orders", {kind<event::Orders>()}},
        {"quote", {quote, quote}},
        {"metrics_quote_instruments", {kind<event::AccountMetrics>(), quote, quote, kind<event::Instruments>()}},
        {"orders_split_over_three_feeds", {kind<event::Orders>(), quote, quote}},
        {"quote_split_after_length_prefix", {quote, quote}},
    };
    for (const auto& seed : seeds) {
        const auto fed = fuzz::feed_push_input(read_file(kFuzzDir / "corpus" / seed.file), Trace{});
        std::vector<std::size_t> kinds;
        for (const auto& event : fed.events) kinds.push_back(event.index());
        EXPECT_EQ(kinds, seed.kinds) << seed.file;
        EXPECT_EQ(fed.pending_bytes, 0u) << seed.file;
    }
}

// What one input gives, in one line: the kinds of its events (their indices in BrokerEvent) and
// the bytes left pending, e.g. "events 6 6; pending 0".
std::string outcome(const fuzz::PushFeedResult& fed) {
    std::string line = "events";
    for (const auto& event : fed.events) line += " " + std::to_string(event.index());
    return line + "; pending " + std::to_string(fed.pending_bytes);
}

// Inputs that once broke the decoding, kept from fuzzing: each NAME beside NAME.expected, the one
// line it must now give (see outcome).
TEST(PushFuzzInputs, KeptCrashInputsGiveTheirOutcome) {
    std::ostringstream trace_lines;
    const auto dir = kFuzzDir / "crashes";
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const auto name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.starts_with('.') || entry.path().extension() == ".expected")
            continue;
        ++inputs;
        auto expected_path = entry.path();
        expected_path += ".expected";
        if (!std::filesystem::exists(expected_path)) {
            ADD_FAILURE() << name << " has no " << expected_path.filename() << " saying what it gives";
            continue;
        }
        std::string expected = read_file(expected_path);
        if (expected.ends_with('\n')) expected.pop_back();
        const auto fed = fuzz::feed_push_input(read_file(entry.path()), Trace{true, &trace_lines});
        EXPECT_EQ(outcome(fed), expected) << name;
    }
    if (inputs == 0) GTEST_SKIP() << "no crash inputs kept in " << dir.string();
}

}  // namespace
}  // namespace pelbrook::dxtrade
