// Runs the real pelbrook-tui program with a private HOME. The binary runs in a user namespace of
// its own (see CMakeLists.txt), so the credential store it reaches is private to the test.
#include <fcntl.h>
#include <spawn.h>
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

extern char** environ;

namespace pelbrook::tui {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The credential store must never be the user's own: refuse to run outside a private user
// namespace (ctest starts this binary under `unshare -r`).
bool in_private_user_namespace() {
    std::ifstream map("/proc/self/uid_map");
    std::string inside, outside, count;
    map >> inside >> outside >> count;
    return count != "4294967295";
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// A start-up that succeeded hands over to the main loop, which, with no terminal on its input,
// ends with its terminal error: proof that every start-up step passed without a message.
void expect_reached_main_loop(const Outcome& outcome) {
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err.rfind("TUI error: ", 0), 0u) << outcome.err;
    EXPECT_EQ(outcome.err.find("Config error"), std::string::npos) << outcome.err;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_private_user_namespace())
            GTEST_FAIL() << "not in a private user namespace: the case must not reach the real keyrings";
        char pattern[] = "/tmp/pelbrook-startup-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        home_ = dir_ / "home";
        work_ = dir_ / "work";
        fs::create_directories(home_);
        fs::create_directories(work_);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    fs::path default_config() const { return home_ / ".config" / "pelbrook" / "config.toml"; }

    // Runs the program in `work_` with `args`, HOME set to `home_` (or unset), and waits for it.
    Outcome run(const std::vector<std::string>& args, bool with_home = true) const {
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("HOME=", 0) != 0) env_text.emplace_back(*e);
        }
        if (with_home) env_text.push_back("HOME=" + home_.string());
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);

        std::vector<std::string> argv_text = {PELBROOK_TUI_BINARY};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);

        const fs::path out = dir_ / "stdout";
        const fs::path err = dir_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
        pid_t pid = 0;
        Outcome outcome;
        if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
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

TEST_F(StartupTest, ReportsConfigurationErrorsWithTheirExactLines) {
    const fs::path missing = dir_ / "nowhere" / "my.toml";
    const fs::path not_utf8 = dir_ / "latin1.toml";
    write_file(not_utf8, "[broker]\nbase_url = \"caf\xE9\"\n");
    const fs::path directory = dir_ / "a-directory.toml";
    fs::create_directories(directory);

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
         "Config error: config error: Config file not found: " + missing.string() +
             ". Copy config.example.toml to " + missing.string() + "\n"},
        {"missing default file",
         {},
         true,
         "Config error: config error: Config file not found: " + default_config().string() +
             ". Copy config.example.toml to " + default_config().string() + "\n"},
        {"no HOME and no --config",
         {},
         false,
         "Config error: config error: Cannot determine home directory\n"},
        {"not UTF-8",
         {"-c", not_utf8.string()},
         true,
         "Config error: config error: Failed to read " + not_utf8.string() +
             ": stream did not contain valid UTF-8\n"},
        {"unreadable",
         {"-c", directory.string()},
         true,
         "Config error: config error: Failed to read " + directory.string() + ": Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run(c.args, c.with_home);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_FALSE(fs::exists(default_config())) << "no configuration file is ever created";
}

TEST_F(StartupTest, ReportsFilesThatDoNotParse) {
    const std::pair<std::string, std::string> cases[] = {
        {"broken TOML", "[broker\n"},
        {"wrong type", "[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = \"fast\"\n"},
        {"duplicate key", "[broker]\nbase_url = \"u\"\nbase_url = \"v\"\n"},
        {"no base_url", "[broker]\nbroker_type = \"ibkr\"\n"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        write_file(default_config(), text);
        const Outcome outcome = run({});
        EXPECT_EQ(outcome.status, 1);
        const std::string prefix =
            "Config error: config error: Failed to parse " + default_config().string() + ": ";
        EXPECT_EQ(outcome.err.rfind(prefix, 0), 0u) << outcome.err;
        EXPECT_GT(outcome.err.size(), prefix.size() + 1);
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line";
    }
}

TEST_F(StartupTest, StartsQuietlyWithAGoodFile) {
    const std::string text = "[broker]\nbase_url = \"https://dx.example\"\n";
    write_file(default_config(), text);
    const Outcome outcome = run({});
    expect_reached_main_loop(outcome);
    EXPECT_EQ(read_file(default_config()), text) << "a file without credentials is left alone";
}

TEST_F(StartupTest, HelpShowsEveryOptionWithItsText) {
    const Outcome outcome = run({"--help"});
    EXPECT_EQ(outcome.status, 0);
    for (const char* part : {"Pelbrook Trader TUI", "pelbrook-tui", "-c,--config CONFIG",
                             "Path to config file", "--debug-log DEBUG_LOG",
                             "Write debug logs to this file (overrides config tui.debug_log)", "-h,--help"}) {
        EXPECT_NE(outcome.out.find(part), std::string::npos) << part << " missing from\n" << outcome.out;
    }
}

TEST_F(StartupTest, RefusesABadCommandLineBeforeAnythingElse) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, {"positional"}, {"--config"}, {"--version"}}) {
        SCOPED_TRACE(args.front());
        const Outcome outcome = run(args);
        EXPECT_NE(outcome.status, 0);
        EXPECT_NE(outcome.err, "");
        EXPECT_EQ(outcome.err.find("Config error"), std::string::npos) << "parsing comes first";
    }
}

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
    before->broker.username.reset();
    before->broker.password.reset();
    EXPECT_EQ(*after, *before);
    EXPECT_EQ(load_credentials(), (Credentials{"alice", "s3cret"}));
}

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
    write_file(dir_ / "blocker", "a file where a directory should be");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path config = dir_ / "config.toml";
        std::string text = "[broker]\nbase_url = \"u\"\n";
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
