#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/core/config_fuzz/config_feed.hpp"
#include "tests/support/files.hpp"

namespace pelbrook {
namespace {

using pelbrook::testing::read_file;

const std::filesystem::path kFuzzDir = CONFIG_FUZZ_DIR;

// The kept inputs of one folder by file name (hidden files left out).
std::map<std::string, std::string> inputs(const char* folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(kFuzzDir / folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && !name.starts_with('.')) found[name] = read_file(entry.path());
    }
    return found;
}

// The seeds are real configurations in their different forms: each loads, and its text is edited
// in place unless its tables are written inline. A seed that no longer loads would leave the
// fuzzer starting from nothing.
TEST(ConfigFuzzInputs, SeedsLoadAndEditInPlaceWhereTheyCan) {
    const std::map<std::string, bool> edited_in_place = {
        {"commented_with_unknown_keys", true},
        {"crlf_no_final_newline", true},
        {"every_setting", true},
        {"inline_and_dotted", false},
        {"minimal", true},
        {"multiline_strings", true},
    };
    const auto seeds = inputs("corpus");
    ASSERT_FALSE(seeds.empty()) << "no seeds in " << (kFuzzDir / "corpus");
    for (const auto& [name, text] : seeds) {
        SCOPED_TRACE(name);
        const auto wanted = edited_in_place.find(name);
        ASSERT_NE(wanted, edited_in_place.end()) << "no expected outcome for this seed";
        const auto outcome = fuzz::feed_config_input(text);
        ASSERT_TRUE(outcome.loaded.has_value()) << outcome.loaded.error().message();
        EXPECT_EQ(outcome.edited_in_place, wanted->second);
    }
}

// Inputs that once broke the loader, kept from fuzzing and from reports, each with what it gives
// now. A new input in the folder needs its line here.
TEST(ConfigFuzzInputs, KeptCrashInputsGiveTheirMessages) {
    const std::map<std::string, std::string> expected = {
        {"dotted_key_31000_parts", "a dotted key with more than 32 parts at line 3"},
    };
    const auto crashes = inputs("crashes");
    ASSERT_FALSE(crashes.empty()) << "no kept crash inputs in " << (kFuzzDir / "crashes");
    for (const auto& [name, text] : crashes) {
        SCOPED_TRACE(name);
        const auto wanted = expected.find(name);
        ASSERT_NE(wanted, expected.end()) << "no expected outcome for this input";
        const auto outcome = fuzz::feed_config_input(text);
        ASSERT_FALSE(outcome.loaded.has_value());
        EXPECT_EQ(outcome.loaded.error(), Error::config(wanted->second));
    }
}

}  // namespace
}  // namespace pelbrook
