/*
 * Checks the debug log written through init_debug_log, debug_log_line and the formatted debug_log.
 * Lines append to an existing file, and missing directories are created. A later init moves output
 * to a new file, but a path that cannot be opened keeps the old one. A leading tilde means HOME,
 * concurrent writers never mix lines, and control and invalid bytes are written as visible
 * escapes. Each test calls init_debug_log inside its own temporary directory, because the target
 * persists between calls.
 */
#include "tui/src/log/debug_log.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.hpp"

namespace pelbrook::tui {
namespace {

using pelbrook::testing::read_file;

namespace fs = std::filesystem;

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the X's in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/pelbrook-debuglog-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(DebugLogTest, AppendsPlainLinesAndReplacesTheFileWhenReopened) {
    const fs::path first = dir_ / "deep" / "er" / "first.log";
    fs::create_directories(first.parent_path());
    // The earlier content proves the log appends rather than truncates.
    std::ofstream(first) << "kept from before\n";

    init_debug_log(first.string());
    EXPECT_TRUE(debug_log_enabled());
    debug_log_line("disconnecting");
    debug_log("order logger failed: {}", 42);

    const fs::path second = dir_ / "new-dir" / "second.log";
    init_debug_log(second.string());
    debug_log_line("to the second");

    std::ofstream(dir_ / "a-file") << "x";
    // A path under a regular file cannot be created, so output stays with the second file.
    init_debug_log((dir_ / "a-file" / "log").string());
    debug_log_line("still the second");

    EXPECT_EQ(read_file(first), "kept from before\ndisconnecting\norder logger failed: 42\n");
    EXPECT_EQ(read_file(second), "to the second\nstill the second\n");
}

TEST_F(DebugLogTest, ExpandsTildeToHome) {
    const char* saved = std::getenv("HOME");
    const std::string saved_home = saved ? saved : "";
    ::setenv("HOME", dir_.c_str(), 1);
    init_debug_log("~/logs/tui.log");
    debug_log_line("home");
    // HOME is restored only when it was set before the test.
    if (saved) ::setenv("HOME", saved_home.c_str(), 1);
    EXPECT_EQ(read_file(dir_ / "logs" / "tui.log"), "home\n");
}

TEST_F(DebugLogTest, LinesFromManyThreadsNeverInterleave) {
    const fs::path path = dir_ / "threads.log";
    init_debug_log(path.string());
    constexpr int kThreads = 6;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) debug_log("thread {} line {} {}", t, i, std::string(200, 'x'));
        });
    }
    for (auto& thread : threads) thread.join();

    std::istringstream lines(read_file(path));
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        // Each line must end in its full 200-character tail, and all 3000 lines must be distinct,
        // so a torn, merged or lost line fails.
        EXPECT_EQ(line.substr(line.size() - 200), std::string(200, 'x'));
        seen.insert(line);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

// A broker's text that tries to set the terminal's title and clear the screen reaches the log as
// visible escapes.
TEST_F(DebugLogTest, BrokerTextIsWrittenPrintable) {
    const fs::path path = dir_ / "escapes.log";
    init_debug_log(path.string());
    debug_log("status: {}", "Order rejected\x1b]0;owned\x07\x1b[2J\xc2\x9b\xff done");
    // Control bytes become \xNN text, the two-byte C1 character is written as \x9b, and the
    // invalid byte \xff becomes the replacement character.
    EXPECT_EQ(read_file(path), "status: Order rejected\\x1b]0;owned\\x07\\x1b[2J\\x9b\uFFFD done\n");
}

}  // namespace
}  // namespace pelbrook::tui
