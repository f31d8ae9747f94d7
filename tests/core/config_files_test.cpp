// Where the configuration and the other files live, how the configuration file is read from
// disk, and the file a first start creates.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/src/config.hpp"
#include "tests/support/files.hpp"

namespace pelbrook {
namespace {

using pelbrook::testing::read_file;
using pelbrook::testing::write_file;

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back afterwards.
class Environment {
public:
    // Restores each variable touched through set to the value it had before the first set, and
    // unsets those that were unset.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    void set(const std::string& name, const std::optional<std::string>& value) {
        // Only the first set of a name records the original, so setting the same name twice still
        // restores the value from before the test.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

private:
    // Maps each name to its value before the first set; nullopt means it was unset.
    std::map<std::string, std::optional<std::string>> saved_;
};

class ConfigFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own fresh directory under /tmp, removed in TearDown.
        char pattern[] = "/tmp/pelbrook-config-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST(ConfigPathsTest, XdgDirectoriesWinOverHomeWhenAbsolute) {
    struct Case {
        std::string name;
        std::optional<std::string> home;
        std::optional<std::string> xdg;  // the same value for all three variables
        std::optional<fs::path> config;
        fs::path journal;
        std::optional<fs::path> state;
    };
    // An absolute XDG value wins even without HOME, and an empty or relative one counts as unset.
    // With neither variable, the config and state paths report the home error while the journal
    // still gets a path relative to the working directory.
    const std::vector<Case> cases = {
        {"HOME only", "/home/t", std::nullopt, "/home/t/.config/pelbrook/config.toml",
         "/home/t/.local/share/pelbrook/orders.db", "/home/t/.local/state/pelbrook"},
        {"XDG set", "/home/t", "/x", "/x/pelbrook/config.toml", "/x/pelbrook/orders.db", "/x/pelbrook"},
        {"XDG set without HOME", std::nullopt, "/x", "/x/pelbrook/config.toml", "/x/pelbrook/orders.db",
         "/x/pelbrook"},
        {"empty XDG is unset", "/home/t", "", "/home/t/.config/pelbrook/config.toml",
         "/home/t/.local/share/pelbrook/orders.db", "/home/t/.local/state/pelbrook"},
        {"relative XDG is ignored", "/home/t", "rel/dir", "/home/t/.config/pelbrook/config.toml",
         "/home/t/.local/share/pelbrook/orders.db", "/home/t/.local/state/pelbrook"},
        {"neither", std::nullopt, std::nullopt, std::nullopt, "./.local/share/pelbrook/orders.db",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so each case's variables are put back before the next case and
        // after the test.
        Environment env;
        env.set("HOME", c.home);
        // Passing nullopt unsets a variable, so a value left in the shell's environment cannot
        // leak into a case.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) env.set(name, c.xdg);
        const auto no_home = Error::config("Cannot determine home directory");
        if (c.config) {
            EXPECT_EQ(default_config_path(), *c.config);
        } else {
            EXPECT_EQ(default_config_path().error(), no_home);
        }
        EXPECT_EQ(default_journal_path(), c.journal);
        if (c.state) {
            EXPECT_EQ(default_state_dir(), *c.state);
        } else {
            EXPECT_EQ(default_state_dir().error(), no_home);
        }
    }
}

TEST_F(ConfigFilesTest, ReadsOnlyRegularFilesOfBoundedSize) {
    const fs::path fifo = dir_ / "fifo.toml";
    // A FIFO and /dev/zero are refused by file type; /dev/zero reads without end, and the expected
    // message shows the type check, not the size limit, stops it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path large = dir_ / "large.toml";
    // The head plus max_config_bytes '#' bytes exceeds the limit by head.size() bytes; the
    // expected message gives the limit as 1048576.
    write_file(large, "[broker]\nbase_url = \"u\"\n" + std::string(max_config_bytes, '#'));
    const fs::path directory = dir_ / "dir.toml";
    fs::create_directory(directory);
    const fs::path missing = dir_ / "missing.toml";

    const std::pair<fs::path, std::string> cases[] = {
        {fifo, "Failed to read " + fifo.string() + ": not a regular file"},
        {"/dev/zero", "Failed to read /dev/zero: not a regular file"},
        {large, "Failed to read " + large.string() + ": larger than 1048576 bytes"},
        {directory, "Failed to read " + directory.string() + ": Is a directory"},
        {missing, "Config file not found: " + missing.string()},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path.string());
        const auto loaded = load_config(path);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error(), Error::config(message));
    }
}

TEST_F(ConfigFilesTest, ReadsAFileAtTheSizeLimit) {
    const fs::path path = dir_ / "config.toml";
    const std::string head = "[broker]\nbase_url = \"u\"\n";
    // head.size() + (max_config_bytes - head.size()) is exactly the limit, which must still load;
    // the '#' run is one long comment line.
    write_file(path, head + std::string(max_config_bytes - head.size(), '#'));
    const auto loaded = load_config(path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(loaded->config.broker.base_url, "u");
}

// The parser recurses on nesting and on the parts of a dotted key; a hostile file must get a
// message, not a stack overflow. Strings and comments may hold anything.
TEST_F(ConfigFilesTest, OverDeepFilesAreRefusedBeforeTheParserSeesThem) {
    std::string dotted = "[broker]\nbase_url = \"u\"\n";
    // 31000 "a." parts plus "b" make a key far over the 32-part limit.
    for (int i = 0; i < 31000; ++i) dotted += "a.";
    dotted += "b = 1\n";
    const std::string deep_array = "[broker]\nbase_url = \"u\"\nx = " + std::string(100000, '[') + "\n";
    const std::string deep_inline = "[broker]\nbase_url = \"u\"\nx = " + std::string(40, '{') + "\n";
    std::string deep_header = "[broker]\nbase_url = \"u\"\n[";
    // Forty "t." parts plus a final "t" give a 41-part table header, refused like a dotted key.
    for (int i = 0; i < 40; ++i) deep_header += "t.";
    deep_header += "t]\n";

    const std::pair<std::string, std::string> refused[] = {
        {dotted, "a dotted key with more than 32 parts at line 3"},
        {deep_array, "nesting deeper than 32 levels at line 3"},
        {deep_inline, "nesting deeper than 32 levels at line 3"},
        {deep_header, "a dotted key with more than 32 parts at line 3"},
    };
    for (const auto& [text, message] : refused) {
        const fs::path path = dir_ / "deep.toml";
        write_file(path, text);
        const auto loaded = load_config(path);
        ASSERT_FALSE(loaded.has_value());
        // The depth message is prefixed with "Failed to parse" and the path, like any parse error.
        EXPECT_EQ(loaded.error().message(), "Failed to parse " + path.string() + ": " + message);
    }

    // Every bracket, brace and dot below sits inside a comment, a basic string or a multi-line
    // literal string, and fine.a.b.c has four parts with arrays two deep, so nothing here reaches
    // a limit.
    std::string hidden = "# " + std::string(100, '[') +
                         " a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a\n";
    hidden += "[broker]\nbase_url = \"" + std::string(100, '{') + "\"\n";
    hidden += "gateway_address = '''\n" + std::string(60, '.') + "\n'''\n";
    hidden += "[tui]\nfine.a.b.c = [[1.5], [2.5]]\n";
    const auto loaded = read_config(hidden);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    // The braces are the string's content and come through unchanged.
    EXPECT_EQ(loaded->config.broker.base_url, std::string(100, '{'));
}

TEST_F(ConfigFilesTest, AStarterFileIsPrivateCommentedAndLoads) {
    const fs::path path = dir_ / "new" / "pelbrook" / "config.toml";
    // The missing parent directories "new" and "pelbrook" are created along the way.
    ASSERT_TRUE(create_starter_config(path).has_value());

    struct stat metadata {};
    ASSERT_EQ(::stat(path.c_str(), &metadata), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits: the file must be
    // owner read-write only, and each created directory owner-only.
    EXPECT_EQ(metadata.st_mode & 07777, 0600u);
    for (const fs::path& dir : {dir_ / "new", dir_ / "new" / "pelbrook"}) {
        ASSERT_EQ(::stat(dir.c_str(), &metadata), 0);
        EXPECT_EQ(metadata.st_mode & 07777, 0700u) << dir;
    }
    const std::string text = read_file(path);
    // rfind from position 0 matches only a prefix.
    EXPECT_EQ(text.rfind("# ", 0), 0u) << "starts with a comment";
    const auto loaded = read_config(text);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_TRUE(loaded->warnings.empty());
    Config expected;
    // A default-constructed Config is the reference for the starter file's settings.
    EXPECT_EQ(loaded->config, expected) << "every setting at its default";
    // A count of one means the parent holds only config.toml.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST_F(ConfigFilesTest, AStarterFileNeverReplacesAnExistingOne) {
    const fs::path path = dir_ / "config.toml";
    write_file(path, "mine");
    const auto created = create_starter_config(path);
    ASSERT_FALSE(created.has_value());
    // The message is the system's text for EEXIST; the file keeps its content and no other file
    // appears in dir_.
    EXPECT_EQ(created.error().message(), "Failed to write " + path.string() + ": File exists");
    EXPECT_EQ(read_file(path), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The example file names every setting; it must load as it stands, without a warning.
TEST(ConfigExampleTest, LoadsWithoutWarnings) {
    const auto loaded = load_config(fs::path(PELBROOK_SOURCE_DIR) / "config.example.toml");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(loaded->warnings, std::vector<std::string>{});
    // The example's hotkeys must equal the built-in default set.
    EXPECT_EQ(loaded->config.hotkeys, default_hotkeys());
}

}  // namespace
}  // namespace pelbrook
