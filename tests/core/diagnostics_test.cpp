#include "core/src/diagnostics.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/src/diagnostic_log.hpp"
#include "tests/support/files.hpp"

namespace pelbrook {
namespace {

using pelbrook::testing::read_file;

namespace fs = std::filesystem;

TEST(Printable, ControlCharactersAndBrokenUtf8BecomeVisible) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text and backslashes stay", "EURUSD 1.0825 \\ ok", "EURUSD 1.0825 \\ ok"},
        {"valid UTF-8 stays", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\x88",
         "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\x88"},
        {"terminal title and clear screen", "\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
        {"newline, tab and NUL", std::string("a\nb\tc\0d", 7), "a\\x0ab\\x09c\\x00d"},
        {"DEL", "x\x7fy", "x\\x7fy"},
        {"C1 control as UTF-8 (CSI)",
         "\xc2\x9b"
         "2J",
         "\\x9b2J"},
        {"lone continuation and truncated sequence",
         "a\x80"
         "b\xe2\x82",
         "a\uFFFDb\uFFFD\uFFFD"},
        {"overlong encoding of ESC", "\xc0\x9b", "\uFFFD\uFFFD"},
        {"surrogate half", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printable(c.text), c.shown) << c.name;
        EXPECT_EQ(printable(printable(c.text)), printable(c.text))
            << c.name << ": printable text stays as it is";
    }
}

// The diagnostic log is process-wide: each case runs in a child process of its own, with its
// standard error in a file.
class DiagnosticLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelbrook-diaglog-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs `body` in a child; its exit status (the body returns it).
    int in_child(const std::function<int()>& body) {
        const pid_t child = ::fork();
        if (child == 0) {
            std::FILE* err = std::fopen((dir_ / "stderr").c_str(), "w");
            if (err == nullptr) ::_exit(90);
            ::dup2(::fileno(err), STDERR_FILENO);
            ::_exit(body());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    }

    fs::path dir_;
};

TEST_F(DiagnosticLogTest, RoutineLinesGoToTheLogAndWarningsAlsoToStandardError) {
    const fs::path log = dir_ / "state" / "pelbrook" / "pelbrook.log";
    ASSERT_EQ(in_child([&] {
                  diag_line("[ibkr] before the log");
                  if (diagnostic_log_note()) return 1;
                  if (!open_diagnostic_log(log)) return 2;
                  diag_line("[order] POST /api/orders/single (order)");
                  diag_warning("[ibkr] notice \x1b]0;owned\x07");
                  return diagnostic_log_note() == "Diagnostics were written to " + log.string() ? 0 : 3;
              }),
              0);
    EXPECT_EQ(read_file(dir_ / "stderr"), "[ibkr] before the log\n[ibkr] notice \\x1b]0;owned\\x07\n");
    const std::string logged = read_file(log);
    EXPECT_NE(logged.find(" [order] POST /api/orders/single (order)\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find(" [ibkr] notice \\x1b]0;owned\\x07\n"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("before the log"), std::string::npos);
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DiagnosticLogTest, AFullLogIsRotatedToOneOlderFile) {
    const fs::path log = dir_ / "pelbrook.log";
    std::ofstream(log) << "from an earlier run\n";
    ::chmod(log.c_str(), 0644);
    ASSERT_EQ(in_child([&] {
                  if (!open_diagnostic_log(log, 300)) return 2;
                  for (int i = 0; i < 10; ++i)
                      diag_line(fmt::format("[order] line {} {}", i, std::string(40, 'x')));
                  return 0;
              }),
              0);
    const std::string current = read_file(log);
    const std::string older = read_file(dir_ / "pelbrook.log.1");
    EXPECT_LE(current.size(), 300u);
    EXPECT_LE(older.size(), 300u);
    EXPECT_NE(current.find("[order] line 9 "), std::string::npos) << current;
    EXPECT_EQ(older.find("from an earlier run"), std::string::npos) << "only one older file is kept";
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(dir_ / "stderr"), "");
}

TEST(DiagnosticLogPath, FollowsXdgStateHomeOrHome) {
    struct Case {
        const char* xdg;
        const char* home;
        fs::path expected;
    };
    const Case cases[] = {
        {"/xdg/state", "/home/trader", "/xdg/state/pelbrook/pelbrook.log"},
        {nullptr, "/home/trader", "/home/trader/.local/state/pelbrook/pelbrook.log"},
        {"relative/state", "/home/trader", "/home/trader/.local/state/pelbrook/pelbrook.log"},
        {nullptr, nullptr, "./.local/state/pelbrook/pelbrook.log"},
    };
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    const std::optional<std::string> saved_xdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
    const std::optional<std::string> saved_home = home ? std::optional<std::string>(home) : std::nullopt;
    auto set = [](const char* name, const char* value) {
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    };
    for (const auto& c : cases) {
        set("XDG_STATE_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(default_diagnostic_log_path(), c.expected);
    }
    set("XDG_STATE_HOME", saved_xdg ? saved_xdg->c_str() : nullptr);
    set("HOME", saved_home ? saved_home->c_str() : nullptr);
}

}  // namespace
}  // namespace pelbrook
