#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/src/config.hpp"
#include "core/src/dxtrade/connector.hpp"
#include "tests/core/dxtrade/ws_test_support.hpp"

extern char** environ;

namespace pelbrook::dxtrade {
namespace {

using namespace ws_test;

constexpr const char* kChildSwitch = "PELBROOK_DXTRADE_PRIVATE_KEYRING";

// True only inside a user namespace of our own (the initial one maps every id).
bool in_private_user_namespace() {
    std::ifstream map("/proc/self/uid_map");
    std::string inside, outside, count;
    map >> inside >> outside >> count;
    return map && count != "4294967295";
}

// The real credential path: connect reads the login from the kernel keyring. It runs in a
// child started by `unshare -r`, whose keyrings are its own, so no real entry is touched.
TEST(ConnectKeyring, ReadsTheLoginFromTheCredentialStore) {
    if (!std::getenv(kChildSwitch)) GTEST_SKIP() << "runs inside the private namespace started below";
    ASSERT_TRUE(in_private_user_namespace());
    const auto home =
        std::filesystem::temp_directory_path() / ("pelbrook-keyring-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);

    auto sim = ws_test::start_sim({.tls = std::nullopt, .username = "kr user", .password = "kr \"pass\""});
    ASSERT_TRUE(sim);
    sim->set_snapshot({sim::atmosphere_frame({accounts_message("ACC1")})});
    QuietOptions quiet(1500ms, 100ms);
    ConnectOptions options;
    options.push = quiet.options;
    options.switch_settle = 10ms;
    Config config;
    config.broker.base_url = sim->base_url();

    const auto missing = connect(config, options);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), Error::Kind::Config);
    EXPECT_EQ(missing.error().message(), "No stored login — press Esc and enter your login");
    EXPECT_TRUE(sim->requests().empty());

    ASSERT_TRUE(save_credentials("kr user", "kr \"pass\""));
    const auto session = connect(config, options);
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_EQ(sim->requests_to("/api/auth/login").at(0).body,
              R"({"password":"kr \"pass\"","username":"kr user"})");
    std::filesystem::remove_all(home);
}

TEST(ConnectKeyring, RunsInAPrivateUserNamespace) {
    if (std::getenv(kChildSwitch)) GTEST_SKIP() << "already the child";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<std::string> args = {"unshare", "-r", self,
                                     "--gtest_filter=ConnectKeyring.ReadsTheLoginFromTheCredentialStore"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {std::string(kChildSwitch) + "=1"};
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t child = 0;
    ASSERT_EQ(posix_spawnp(&child, "unshare", nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the keyring test failed inside the private namespace";
}

}  // namespace
}  // namespace pelbrook::dxtrade
