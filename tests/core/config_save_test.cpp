/*
 * Tests Config::save and default_config_path. Each test runs in a fresh temporary directory, with
 * HOME pointed at it and XDG_CONFIG_HOME cleared, so default paths resolve inside it. Saved text
 * is read back with parse_config and compared with as_saved() of the original; the first test
 * shows the credentials are left out of the file. Other tests pin the key order, the keys written
 * for each broker, directory creation, symlink and permission handling, and the messages for
 * serialize, write and rename failures. The write-failure test runs the save in a forked child so
 * the file-size limit it sets stays out of the test process.
 */
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/src/config.hpp"
#include "tests/support/files.hpp"

namespace pelbrook {
namespace {

using pelbrook::testing::read_file;
using pelbrook::testing::write_file;

namespace fs = std::filesystem;

// A private directory for one test, with HOME pointing into it for the test's duration.
class ConfigSaveTest : public ::testing::Test {
protected:
    // mkdtemp rewrites the XXXXXX in place, so afterwards pattern names the created directory. A
    // failed ASSERT here stops the test before it can touch any real path.
    void SetUp() override {
        char pattern[] = "/tmp/pelbrook-config-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The caller's HOME and XDG_CONFIG_HOME are remembered so TearDown can put them back; an
        // empty optional means the variable was unset.
        if (const char* home = std::getenv("HOME")) saved_home_ = home;
        ::setenv("HOME", dir_.c_str(), 1);
        if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) saved_xdg_ = xdg;
        ::unsetenv("XDG_CONFIG_HOME");
    }
    // HOME is restored, or unset again when it had no value before. XDG_CONFIG_HOME only needs
    // restoring when it had a value, because SetUp left it unset. remove_all then deletes the
    // whole tree, including anything a failed test left behind.
    void TearDown() override {
        if (saved_home_) {
            ::setenv("HOME", saved_home_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        if (saved_xdg_) ::setenv("XDG_CONFIG_HOME", saved_xdg_->c_str(), 1);
        fs::remove_all(dir_);
    }

    // Every field is set, and the texts are awkward for a TOML writer: quotes in the account id, a
    // backslash path with newline, tab, control and non-ASCII bytes, a negative client_id, and a
    // floating offset as small as 1e-7. Key lists include an empty one and one holding quotes. The
    // broker is Ibkr yet base_url is set, and a username and password are given, so other tests
    // can check which of these are left out.
    static Config sample() {
        Config config;
        config.broker = {BrokerType::Ibkr, "https://dx.example/api/", "10.0.0.1:4001", -5, "alice", "p@ss"};
        config.account = {"ACC \"main\"", true};
        config.tui = {1500, "C:\\odd\\path\n\ttab\x01\x7F \xC3\xA9", {true, false}};
        config.connection = {false, 7};
        config.orders = {0.25, 1.5};
        config.hotkeys = {{"Shift+!", "limit_buy", 1.0, std::nullopt, 3},
                          {"Alt+1", "limit_sell", 0.1, -0.05, std::nullopt},
                          {"Shift+X", "close_position", std::nullopt, 1e-7, std::nullopt}};
        config.keys = {{"accounts", {"a", "F2"}}, {"disconnect", {}}, {"refresh", {"\"R\""}}};
        config.theme = "solarized";
        return config;
    }

    // Created in SetUp and removed with all its contents in TearDown.
    fs::path dir_;
    std::optional<std::string> saved_home_;
    std::optional<std::string> saved_xdg_;
};

// Each case is saved to the same path, replacing the previous case's file. The text must not
// contain the credential key names or the username's value, and it must parse back to as_saved()
// of the original. The default record sets only base_url because the parse tests show the default
// broker type refuses a file without one. The last case clears the optional fields to show that
// absent values stay absent.
TEST_F(ConfigSaveTest, ReadsBackTheSameConfigurationWithoutCredentials) {
    Config empty_hotkeys = sample();
    empty_hotkeys.hotkeys.clear();
    Config defaults;
    defaults.broker.base_url = "u";
    Config no_theme = sample();
    no_theme.theme.reset();
    no_theme.tui.debug_log.reset();
    no_theme.account.id.reset();
    no_theme.broker.client_id.reset();
    no_theme.broker.gateway_address.reset();

    const std::pair<std::string, Config> cases[] = {
        {"every field and awkward texts", sample()},
        {"no hotkeys at all", empty_hotkeys},
        {"default record", defaults},
        {"optional fields absent", no_theme},
    };
    for (const auto& [name, config] : cases) {
        SCOPED_TRACE(name);
        const fs::path path = dir_ / "config.toml";
        ASSERT_TRUE(config.save(path.string()).has_value());
        const std::string text = read_file(path);
        EXPECT_EQ(text.find("username"), std::string::npos);
        EXPECT_EQ(text.find("password"), std::string::npos);
        EXPECT_EQ(text.find("alice"), std::string::npos);
        auto loaded = parse_config(text);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message() << "\n" << text;
        EXPECT_EQ(*loaded, config.as_saved());
    }
}

// Each marker is searched from where the previous one was found, so a marker that only appears
// before its predecessor makes find return npos. Keys with no fixed place, such as the [keys]
// table, are not listed.
TEST_F(ConfigSaveTest, WritesKeysInTheirFixedOrder) {
    const fs::path path = dir_ / "config.toml";
    ASSERT_TRUE(sample().save(path.string()).has_value());
    const std::string text = read_file(path);
    const char* in_order[] = {"theme",
                              "[broker]",
                              "broker_type",
                              "gateway_address",
                              "client_id",
                              "[account]",
                              "id",
                              "allow_live",
                              "[tui]",
                              "refresh_ms",
                              "debug_log",
                              "confirm",
                              "[connection]",
                              "auto_reconnect",
                              "reconnect_max_s",
                              "[orders]",
                              "max_price_deviation_pct",
                              "max_quote_age_s",
                              "[[hotkeys]]",
                              "key",
                              "action",
                              "quantity",
                              "offset_ticks"};
    std::size_t at = 0;
    for (const char* key : in_order) {
        const std::size_t found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " out of order in\n" << text;
        at = found;
    }
}

// Ibkr must not write base_url even though the sample sets it, and Dxtrade must not write
// gateway_address or client_id. Each broker's file is named after broker_type_name, so the two
// cases do not overwrite each other.
TEST_F(ConfigSaveTest, WritesOnlyTheChosenBrokersKeys) {
    Config dxtrade = sample();
    dxtrade.broker.broker_type = BrokerType::Dxtrade;
    const std::pair<Config, std::vector<std::string>> cases[] = {
        {sample(), {"base_url"}},
        {dxtrade, {"gateway_address", "client_id"}},
    };
    for (const auto& [config, unwritten] : cases) {
        const fs::path path = dir_ / (std::string(broker_type_name(config.broker.broker_type)) + ".toml");
        ASSERT_TRUE(config.save(path.string()).has_value());
        const std::string text = read_file(path);
        for (const auto& key : unwritten)
            EXPECT_EQ(text.find(key), std::string::npos) << key << " in\n" << text;
    }
}

// save() with no path writes to the default location, which with HOME set to dir_ is
// dir_/.config/pelbrook/config.toml.
TEST_F(ConfigSaveTest, AnEmptyPathMeansTheDefaultLocationUnderHome) {
    ASSERT_TRUE(sample().save().has_value());
    const fs::path expected = dir_ / ".config" / "pelbrook" / "config.toml";
    EXPECT_EQ(default_config_path(), expected);
    auto loaded = parse_config(read_file(expected));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, sample().as_saved());
}

// HOME is restored by TearDown. With it unset, an omitted path and an empty path fail with the
// same error as default_config_path.
TEST_F(ConfigSaveTest, WithoutHomeThereIsNoDefaultLocation) {
    ::unsetenv("HOME");
    const Error expected = Error::config("Cannot determine home directory");
    EXPECT_EQ(default_config_path().error(), expected);
    EXPECT_EQ(sample().save().error(), expected);
    EXPECT_EQ(sample().save("").error(), expected);
}

// Two missing levels, a and b, are created. After that, a regular file named blocker sits where a
// directory is needed. For both blocker/sub, whose parent is a file, and blocker itself, the error
// names the directory being created and ends with the system's "Not a directory" text.
TEST_F(ConfigSaveTest, CreatesMissingDirectoriesAndReportsOnesItCannot) {
    const fs::path nested = dir_ / "a" / "b" / "config.toml";
    ASSERT_TRUE(sample().save(nested.string()).has_value());
    EXPECT_TRUE(fs::is_regular_file(nested));

    write_file(dir_ / "blocker", "a file where a directory should be");
    for (const fs::path& blocked_dir : {dir_ / "blocker" / "sub", dir_ / "blocker"}) {
        auto saved = sample().save((blocked_dir / "config.toml").string());
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().message(),
                  "Failed to create config directory " + blocked_dir.string() + ": Not a directory");
    }
}

// The chain is chained, then config.toml, then real/settings.toml; the inner link is relative to
// its own directory. The save must write the final target and leave both links as links. A count
// of one entry in real shows no temporary file remained beside the target.
TEST_F(ConfigSaveTest, ReplacesTheFileASymlinkPointsAtAndKeepsTheLink) {
    fs::create_directory(dir_ / "real");
    const fs::path real = dir_ / "real" / "settings.toml";
    write_file(real, "old");
    const fs::path link = dir_ / "config.toml";
    fs::create_symlink(fs::path("real") / "settings.toml", link);
    const fs::path chained = dir_ / "chained.toml";
    fs::create_symlink(link, chained);

    ASSERT_TRUE(sample().save(chained.string()).has_value());
    EXPECT_TRUE(fs::is_symlink(chained));
    EXPECT_TRUE(fs::is_symlink(link));
    auto loaded = parse_config(read_file(real));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, sample().as_saved());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

// The old file is given mode 0640 first. The new file must end with the same mode, not the mode a
// freshly created file would get.
TEST_F(ConfigSaveTest, KeepsThePermissionsOfTheFileItReplaces) {
    const fs::path path = dir_ / "config.toml";
    write_file(path, "old");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(sample().save(path.string()).has_value());
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A save that fails while writing must leave the previous file whole. The child process saves
// with a file-size limit far below the new text's size, so its write fails part-way.
TEST_F(ConfigSaveTest, AFailedWriteLeavesThePreviousFileIntact) {
    // The existing file must still hold exactly this text after the failed save.
    const fs::path path = dir_ / "config.toml";
    const std::string previous = "[broker]\nbase_url = \"https://previous.example\"\n";
    write_file(path, previous);

    // The child reports through its exit code, because gtest assertions in the child would not
    // reach the parent. _exit skips the atexit handlers and stream flushing inherited from the
    // parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ignoring SIGXFSZ makes writing past the 16-byte limit fail with an error instead of
        // killing the child, so save sees the failure and must report it.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto saved = sample().save(path.string());
        // rfind(prefix, 0) == 0 is a starts-with test: the message must begin with "Failed to
        // write <path>: ".
        const bool reported =
            !saved && saved.error().message().rfind("Failed to write " + path.string() + ": ", 0) == 0;
        ::_exit(reported ? 0 : 1);
    }
    int status = 0;
    // The parent requires a normal exit with status 0, then checks that the file is unchanged and
    // that dir_ holds only config.toml.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed save was not reported as \"Failed to write\"";
    EXPECT_EQ(read_file(path), previous);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
        << "the temporary file was not removed";
}

// refresh_ms is set to 9223372036854775808, which is 2^63, one past the largest TOML integer that
// the parse tests accept. The account id holds the byte 0xFF, which never occurs in UTF-8. Both
// must be refused before anything is written, so the file still reads "old".
TEST_F(ConfigSaveTest, RefusesWhatCannotBeWrittenAsToml) {
    const fs::path path = dir_ / "config.toml";
    write_file(path, "old");

    Config huge_refresh = sample();
    huge_refresh.tui.refresh_ms = 9223372036854775808ULL;
    Config bad_text = sample();
    bad_text.account.id = "\xFF\xFE";
    for (const Config& config : {huge_refresh, bad_text}) {
        auto saved = config.save(path.string());
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().message().rfind("Failed to serialize config: ", 0), 0u)
            << saved.error().message();
        EXPECT_EQ(read_file(path), "old");
    }
}

// The target path is a directory that is not empty, so the final step cannot replace it. The error
// uses the same "Failed to write" prefix, and the directory's content is left alone.
TEST_F(ConfigSaveTest, ReportsAFailedRename) {
    const fs::path path = dir_ / "config.toml";
    fs::create_directory(path);
    write_file(path / "inside", "kept");
    auto saved = sample().save(path.string());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message().rfind("Failed to write " + path.string() + ": ", 0), 0u)
        << saved.error().message();
    EXPECT_EQ(read_file(path / "inside"), "kept");
}

}  // namespace
}  // namespace pelbrook
