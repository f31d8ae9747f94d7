// Runs the real pelbrook-tui program with a private HOME. The binary runs in a user namespace of
// its own (see CMakeLists.txt), so the credential store it reaches is private to the test.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/src/config.hpp"
#include "tests/support/files.hpp"
#include "tui/src/start/startup.hpp"

// The parent's environment; run() copies it into each child after dropping every HOME and XDG_
// entry.
extern char** environ;

namespace pelbrook::tui {
namespace {

using pelbrook::testing::read_file;
using pelbrook::testing::write_file;

namespace fs = std::filesystem;

// The credential store must never be the user's own: refuse to run outside a private user
// namespace (ctest starts this binary under `unshare -r`).
bool in_private_user_namespace() {
    // In the initial user namespace the kernel shows one full-range mapping whose count is
    // 4294967295; a smaller count, such as 1 under `unshare -r`, means the process has a user
    // namespace of its own.
    std::ifstream map("/proc/self/uid_map");
    std::string inside, outside, count;
    map >> inside >> outside >> count;
    return count != "4294967295";
}

// What one run of the program left: its exit code, or -1 when it could not be spawned or did not
// exit normally, and everything it wrote to stdout and stderr.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// A start-up that succeeded hands over to the main loop, which, with no terminal on its input,
// ends with its terminal error: proof that every start-up step passed without a message.
void expect_reached_main_loop(const Outcome& outcome) {
    // With stdin on /dev/null the main loop cannot get a terminal, so exit 1 plus a stderr that
    // starts with "TUI error: " is the expected end of a start-up that succeeded.
    EXPECT_EQ(outcome.status, 1);
    // rfind(x, 0) == 0 is a starts-with test: it only looks for a match at position 0.
    EXPECT_EQ(outcome.err.rfind("TUI error: ", 0), 0u) << outcome.err;
    EXPECT_EQ(outcome.err.find("Config error"), std::string::npos) << outcome.err;
}

// Each test gets a fresh temporary directory holding `home` (the child's HOME) and `work` (its
// working directory); TearDown removes the whole tree, so no case sees another's files,
// credentials file or logs.
class StartupTest : public ::testing::Test {
protected:
    // The namespace check comes before anything is created; a failure in SetUp stops the test
    // before its body runs, so no child is ever started against the real keyrings.
    void SetUp() override {
        if (!in_private_user_namespace())
            GTEST_FAIL() << "not in a private user namespace: the case must not reach the real keyrings";
        // mkdtemp rewrites the XXXXXX in place, so after the call `pattern` holds the name of the
        // directory it made.
        char pattern[] = "/tmp/pelbrook-startup-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        home_ = dir_ / "home";
        work_ = dir_ / "work";
        fs::create_directories(home_);
        fs::create_directories(work_);
    }
    // dir_ is still empty when SetUp stopped before mkdtemp, and then there is nothing to remove.
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // The path the program should use when neither -c nor XDG_CONFIG_HOME is given:
    // HOME/.config/pelbrook/config.toml.
    fs::path default_config() const { return home_ / ".config" / "pelbrook" / "config.toml"; }

    // Runs the program in `work_` with `args`, HOME set to `home_` (or unset), no XDG base
    // directories but the `extra_env` given, and waits for it.
    Outcome run(const std::vector<std::string>& args, bool with_home = true,
                const std::vector<std::string>& extra_env = {}) const {
        // Dropping HOME and every XDG_ variable makes the child's config location depend only on
        // `with_home` and `extra_env`, never on the environment of the person running the tests.
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_")) env_text.push_back(entry);
        }
        if (with_home) env_text.push_back("HOME=" + home_.string());
        env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
        // envp and argv hold pointers into env_text and argv_text, so those vectors must not
        // change or go out of scope before posix_spawn returns.
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);

        // argv[0] is also the path posix_spawn runs; posix_spawn does not search PATH, so this
        // must be a full or relative path to the binary.
        std::vector<std::string> argv_text = {PELBROOK_TUI_BINARY};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);

        // The child's output goes to files in dir_, truncated on each open, so an Outcome holds
        // only what its own run wrote.
        const fs::path out = dir_ / "stdout";
        const fs::path err = dir_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // stdin on /dev/null keeps the child from ever having a terminal; expect_reached_main_loop
        // depends on this.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // Starting the child in work_ makes relative paths land there, which the "~ without HOME"
        // debug-log case checks; addchdir_np is a glibc extension.
        posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
        pid_t pid = 0;
        Outcome outcome;
        if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            // A child killed by a signal has no exit code, so it is reported as -1 and never
            // matches an expected 0, 1 or 2.
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        outcome.out = read_file(out);
        outcome.err = read_file(err);
        return outcome;
    }

    fs::path dir_;
    fs::path home_;
    fs::path work_;
};

// Each bad configuration must end the program with exit 1, exactly one expected stderr line and
// nothing on stdout.
TEST_F(StartupTest, ReportsConfigurationErrorsWithTheirExactLines) {
    const fs::path missing = dir_ / "nowhere" / "my.toml";
    const fs::path not_utf8 = dir_ / "latin1.toml";
    // A lone 0xE9 byte does not form a valid UTF-8 sequence, so reading this file fails before any
    // TOML parsing.
    write_file(not_utf8, "[broker]\nbase_url = \"caf\xE9\"\n");
    const fs::path directory = dir_ / "a-directory.toml";
    fs::create_directories(directory);
    const fs::path fifo = dir_ / "fifo.toml";
    // A FIFO with no writer would block a plain read forever; the case expects the program to
    // refuse it as not a regular file instead.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string name;
        std::vector<std::string> args;
        bool with_home;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"missing --config file",
         {"--config", missing.string()},
         true,
         "Config error: Config file not found: " + missing.string() + "\n"},
        {"no HOME and no --config", {}, false, "Config error: Cannot determine home directory\n"},
        {"not UTF-8",
         {"-c", not_utf8.string()},
         true,
         "Config error: Failed to read " + not_utf8.string() + ": stream did not contain valid UTF-8\n"},
        {"unreadable",
         {"-c", directory.string()},
         true,
         "Config error: Failed to read " + directory.string() + ": Is a directory\n"},
        {"a FIFO is not waited on",
         {"-c", fifo.string()},
         true,
         "Config error: Failed to read " + fifo.string() + ": not a regular file\n"},
        {"a device is not read",
         {"-c", "/dev/zero"},
         true,
         "Config error: Failed to read /dev/zero: not a regular file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run(c.args, c.with_home);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.out, "");
    }
    // Checked after every case: reading a named file never creates it, and naming one never
    // creates the default file either.
    EXPECT_FALSE(fs::exists(missing)) << "a file named with -c is never created";
    EXPECT_FALSE(fs::exists(default_config())) << "nor the default one when another was named";
}

TEST_F(StartupTest, ReportsFilesThatDoNotParse) {
    // Whatever the parser says after the prefix is not pinned down; only that the message names
    // the file, says something and fits on one line. "too deep" nests 5000 arrays to make sure
    // deep nesting gives an error line too.
    const std::pair<std::string, std::string> cases[] = {
        {"broken TOML", "[broker\n"},
        {"wrong type", "[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = \"fast\"\n"},
        {"duplicate key", "[broker]\nbase_url = \"u\"\nbase_url = \"v\"\n"},
        {"no base_url", "[broker]\nbroker_type = \"dxtrade\"\n"},
        {"unknown hotkey action",
         "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"Shift+Q\"\naction = \"buy_now\"\n"},
        {"unusable hotkey key",
         "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"Shift+F13\"\naction = \"limit_buy\"\n"},
        {"too deep", "[broker]\nbase_url = \"u\"\nx = " + std::string(5000, '[') + "\n"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        write_file(default_config(), text);
        const Outcome outcome = run({});
        EXPECT_EQ(outcome.status, 1);
        const std::string prefix = "Config error: Failed to parse " + default_config().string() + ": ";
        EXPECT_EQ(outcome.err.rfind(prefix, 0), 0u) << outcome.err;
        // The +1 leaves room for the final newline, so the message must carry at least one
        // character after the prefix.
        EXPECT_GT(outcome.err.size(), prefix.size() + 1);
        // When the first newline is also the last character, stderr is exactly one line.
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line";
    }
}

// A valid file with no credentials in it reaches the main loop with no message and stays byte for
// byte as written.
TEST_F(StartupTest, StartsQuietlyWithAGoodFile) {
    const std::string text = "[broker]\nbase_url = \"https://dx.example\"\n";
    write_file(default_config(), text);
    const Outcome outcome = run({});
    expect_reached_main_loop(outcome);
    EXPECT_EQ(read_file(default_config()), text) << "a file without credentials is left alone";
}

// Help exits 0 and prints to stdout; each listed piece must appear somewhere in that output.
TEST_F(StartupTest, HelpShowsEveryOptionWithItsText) {
    const Outcome outcome = run({"--help"});
    EXPECT_EQ(outcome.status, 0);
    for (const char* part : {"Pelbrook Trader TUI", "pelbrook-tui", "-c,--config CONFIG",
                             "Path to config file", "--debug-log DEBUG_LOG",
                             "Write debug logs to this file (overrides config tui.debug_log)", "-h,--help"}) {
        EXPECT_NE(outcome.out.find(part), std::string::npos) << part << " missing from\n" << outcome.out;
    }
}

TEST_F(StartupTest, NamesTheHotkeyThatCannotBeUsed) {
    const std::pair<std::string, std::string> cases[] = {
        {"key = \"Shift+Q\"\naction = \"buy_now\"", "hotkeys[1] (key \"Shift+Q\"): unknown action `buy_now`"},
        {"key = \"Ctrl+PageDown\"\naction = \"close_half\"", "hotkeys[1] (key \"Ctrl+PageDown\"): not a key"},
    };
    for (const auto& [hotkey, message] : cases) {
        SCOPED_TRACE(hotkey);
        // A valid Alt+1 hotkey comes first, so the broken entry is the second [[hotkeys]] table,
        // and the expected message calls it hotkeys[1].
        write_file(default_config(),
                   "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"Alt+1\"\naction = "
                   "\"limit_sell\"\n[[hotkeys]]\n" +
                       hotkey + "\n");
        const Outcome outcome = run({});
        EXPECT_EQ(outcome.status, 1);
        const std::string expected =
            "Config error: Failed to parse " + default_config().string() + ": " + message;
        EXPECT_EQ(outcome.err.rfind(expected, 0), 0u) << outcome.err;
    }
}

// A key that would do two things is refused before the screen opens, naming both.
TEST_F(StartupTest, NamesMainScreenKeysThatClash) {
    // "b" is the key the status line shows for buy, so giving it to refresh clashes; "g" already
    // belongs to `first`, so a hotkey on it clashes as well.
    const std::pair<std::string, std::string> cases[] = {
        {"[keys]\nrefresh = \"b\"\n", "[keys]: \"b\" is given to both `buy` and `refresh`"},
        {"[keys]\nrefersh = \"R\"\n", "[keys]: unknown command \"refersh\""},
        {"[[hotkeys]]\nkey = \"g\"\naction = \"close_half\"\n",
         "hotkey 1 (\"g\") has the key of `first`: give the hotkey another key, or `first` another in [keys]"},
    };
    for (const auto& [table, message] : cases) {
        SCOPED_TRACE(table);
        write_file(default_config(), "[broker]\nbase_url = \"u\"\n" + table);
        const Outcome outcome = run({});
        EXPECT_EQ(outcome.status, 1);
        const std::string expected = "Config error: Failed to parse " + default_config().string() + ": " + message;
        EXPECT_EQ(outcome.err.rfind(expected, 0), 0u) << outcome.err;
    }
}

TEST_F(StartupTest, WarnsAboutUnknownKeysAndStarts) {
    write_file(default_config(),
               "[broker]\nbase_url = \"u\"\n[account]\nalow_live = true\n[tui]\nrefersh_ms = 5\n");
    const Outcome outcome = run({});
    const std::string warnings =
        "Config warning: " + default_config().string() +
        ": unknown key `account.alow_live` at line 4\nConfig warning: " + default_config().string() +
        ": unknown key `tui.refersh_ms` at line 6\n";
    EXPECT_EQ(outcome.err.rfind(warnings, 0), 0u) << outcome.err;
    // What follows the two warnings must be the main loop's terminal error, which shows that
    // start-up went on past them.
    EXPECT_EQ(outcome.err.substr(warnings.size()).rfind("TUI error: ", 0), 0u) << "started anyway:\n"
                                                                               << outcome.err;
}

// With no file present, a first start writes a starter file, either under HOME or under
// XDG_CONFIG_HOME when that is set, and a second start reads it back unchanged.
TEST_F(StartupTest, AFirstStartCreatesAPrivateStarterFile) {
    const fs::path xdg = dir_ / "xdg-config";
    struct Case {
        std::string name;
        std::vector<std::string> env;
        fs::path created;
    };
    const Case cases[] = {
        {"under HOME", {}, default_config()},
        {"under XDG_CONFIG_HOME", {"XDG_CONFIG_HOME=" + xdg.string()}, xdg / "pelbrook" / "config.toml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_reached_main_loop(run({}, true, c.env));
        struct stat metadata {};
        ASSERT_EQ(::stat(c.created.c_str(), &metadata), 0);
        // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
        // sticky bits, so only rw for the owner passes.
        EXPECT_EQ(metadata.st_mode & 07777, 0600u);
        ASSERT_EQ(::stat(c.created.parent_path().c_str(), &metadata), 0);
        EXPECT_EQ(metadata.st_mode & 07777, 0700u);
        const std::string text = read_file(c.created);
        EXPECT_TRUE(parse_config(text).has_value()) << text;

        // Exactly one entry may be left in the directory: the config file itself.
        EXPECT_EQ(std::distance(fs::directory_iterator(c.created.parent_path()), fs::directory_iterator()), 1)
            << "no temporary file is left behind";

        // The next start reads the file it made.
        expect_reached_main_loop(run({}, true, c.env));
        EXPECT_EQ(read_file(c.created), text);
    }
}

// base_url = 5 has the wrong type, so the parse error shows which file was read; it must be the
// XDG one, and nothing may appear under HOME.
TEST_F(StartupTest, ReadsTheConfigurationUnderXdgConfigHome) {
    const fs::path xdg = dir_ / "xdg";
    write_file(xdg / "pelbrook" / "config.toml", "[broker]\nbase_url = 5\n");
    const Outcome outcome = run({}, true, {"XDG_CONFIG_HOME=" + xdg.string()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(
        outcome.err.rfind("Config error: Failed to parse " + (xdg / "pelbrook" / "config.toml").string(), 0),
        0u)
        << outcome.err;
    EXPECT_FALSE(fs::exists(default_config()));
}

TEST_F(StartupTest, PrintsItsVersion) {
    const Outcome outcome = run({"--version"});
    EXPECT_EQ(outcome.status, 0);
    // PELBROOK_VERSION is pasted into the literal, so the expected text is the program name, one
    // space, the version and a newline.
    EXPECT_EQ(outcome.out, "pelbrook-tui " PELBROOK_VERSION "\n");
    EXPECT_EQ(outcome.err, "");
}

// The status text: a first start names the new file; warnings follow "Config warning: " joined by
// "; "; a Startup with neither gives an empty string.
TEST(StartupStatusTest, SaysWhatTheStartFound) {
    Startup first;
    first.config_path = "/h/.config/pelbrook/config.toml";
    first.first_start = true;
    Startup warned;
    warned.warnings = {"unknown key `a` at line 1", "unknown key `b` at line 2"};
    EXPECT_EQ(startup_status(first),
              "New configuration at /h/.config/pelbrook/config.toml — enter your broker, then Enter to save");
    EXPECT_EQ(startup_status(warned), "Config warning: unknown key `a` at line 1; unknown key `b` at line 2");
    EXPECT_EQ(startup_status(Startup{}), "");
}

// Command-line errors give exit 2 with some message but never a "Config error", so arguments are
// checked before any config file is looked for; a bare "--config" lacks its value.
TEST_F(StartupTest, RefusesABadCommandLineBeforeAnythingElse) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, {"positional"}, {"--config"}}) {
        SCOPED_TRACE(args.front());
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err, "");
        EXPECT_EQ(outcome.err.find("Config error"), std::string::npos) << "parsing comes first";
    }
}

// Plain-text credentials in the file move into the store: the rewritten file loses both values but
// is otherwise the same config.
TEST_F(StartupTest, MovesPlainTextCredentialsIntoTheStore) {
    const std::string text =
        "theme = \"dark\"\n[broker]\nbase_url = \"https://dx.example\"\nusername = \"alice\"\npassword = "
        "\"s3cret\"\n[account]\nid = \"D1\"\n";
    write_file(default_config(), text);
    const Outcome outcome = run({});
    expect_reached_main_loop(outcome);

    const std::string rewritten = read_file(default_config());
    EXPECT_EQ(rewritten.find("alice"), std::string::npos) << rewritten;
    EXPECT_EQ(rewritten.find("s3cret"), std::string::npos) << rewritten;
    auto before = parse_config(text);
    auto after = parse_config(rewritten);
    ASSERT_TRUE(before && after);
    // With the two credential fields cleared, the parse of the original text is what the rewritten
    // file must parse to, so any other change fails the comparison.
    before->broker.username.reset();
    before->broker.password.reset();
    EXPECT_EQ(*after, *before);
    // load_credentials reads the store the child wrote to; the private user namespace is what lets
    // the test and the child share it without touching a real one.
    EXPECT_EQ(load_credentials(), (Credentials{"alice", "s3cret"}));
}

// Given a symlink with -c, the rewrite must go to the target file and leave the link a link.
TEST_F(StartupTest, MigrationRewritesTheFileALinkPointsAt) {
    const fs::path real = dir_ / "dotfiles" / "pelbrook.toml";
    write_file(real, "[broker]\nbase_url = \"u\"\nusername = \"bob\"\npassword = \"pw\"\n");
    const fs::path link = dir_ / "link.toml";
    fs::create_symlink(real, link);
    expect_reached_main_loop(run({"-c", link.string()}));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(real).find("bob"), std::string::npos);
    EXPECT_EQ(load_credentials(), (Credentials{"bob", "pw"}));
}

// A username or password that is missing or empty counts as incomplete: the file stays as written
// and the credentials saved beforehand remain the ones stored.
TEST_F(StartupTest, IncompleteCredentialsAreNeitherStoredNorRewritten) {
    const std::string cases[] = {
        "[broker]\nbase_url = \"u\"\nusername = \"alice\"\n",
        "[broker]\nbase_url = \"u\"\npassword = \"s3cret\"\n",
        "[broker]\nbase_url = \"u\"\nusername = \"\"\npassword = \"s3cret\"\n",
        "[broker]\nbase_url = \"u\"\nusername = \"alice\"\npassword = \"\"\n",
    };
    // Whatever the store held before must still be there afterwards.
    ASSERT_TRUE(save_credentials("kept-user", "kept-password").has_value());
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        write_file(default_config(), text);
        const Outcome outcome = run({});
        expect_reached_main_loop(outcome);
        EXPECT_EQ(read_file(default_config()), text);
        EXPECT_EQ(load_credentials(), (Credentials{"kept-user", "kept-password"}));
    }
}

// The --debug-log path wins over tui.debug_log, and "~" expands to HOME or, without HOME, to the
// working directory; -c is always given, so the no-HOME case does not stop at "Cannot determine
// home directory".
TEST_F(StartupTest, OpensTheDebugLogNamedOnTheCommandLineFirst) {
    struct Case {
        std::string name;
        std::string config_log;  // tui.debug_log, "" for none
        std::vector<std::string> args;
        bool with_home;
        std::vector<fs::path> created;
        std::vector<fs::path> not_created;
    };
    const std::vector<Case> cases = {
        {"from the file, ~ is HOME",
         "~/logs/from-file.log",
         {},
         true,
         {home_ / "logs" / "from-file.log"},
         {}},
        {"command line wins",
         (dir_ / "file.log").string(),
         {"--debug-log", (dir_ / "cli" / "cli.log").string()},
         true,
         {dir_ / "cli" / "cli.log"},
         {dir_ / "file.log"}},
        {"~ without HOME is the working directory",
         "",
         {"--debug-log", "~/nohome/d.log"},
         false,
         {work_ / "nohome" / "d.log"},
         {}},
        {"unwritable path is silent",
         "",
         {"--debug-log", (dir_ / "blocker" / "x.log").string()},
         true,
         {},
         {}},
    };
    // A regular file named blocker stands where a directory is needed, so dir_/blocker/x.log
    // cannot be created; the run must still reach the main loop with no message.
    write_file(dir_ / "blocker", "a file where a directory should be");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path config = dir_ / "config.toml";
        std::string text = "[broker]\nbase_url = \"u\"\n";
        // An empty config_log leaves out the [tui] table, so only the command line names a log.
        if (!c.config_log.empty()) text += "[tui]\ndebug_log = \"" + c.config_log + "\"\n";
        write_file(config, text);
        std::vector<std::string> args = {"-c", config.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome outcome = run(args, c.with_home);
        expect_reached_main_loop(outcome);
        for (const auto& path : c.created) EXPECT_TRUE(fs::is_regular_file(path)) << path;
        for (const auto& path : c.not_created) EXPECT_FALSE(fs::exists(path)) << path;
    }
}

}  // namespace
}  // namespace pelbrook::tui
