#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/src/dxtrade/connector.hpp"
#include "core/src/dxtrade/handle.hpp"
#include "sim/dxtrade/test_certs.hpp"
#include "tests/core/dxtrade/ws_test_support.hpp"

namespace pelbrook::dxtrade {
namespace {

using namespace ws_test;

// The current account of the snapshot, with its paper flag as given (absent when not given).
std::string accounts_with_current(std::optional<std::string> current, std::optional<bool> paper) {
    nlohmann::json body = {{"availableAccounts", {account_json("D1", true), account_json("L1", false)}}};
    if (current) {
        nlohmann::json account = {{"id", *current}};
        if (paper) account["paperMoney"] = *paper;
        body["currentAccount"] = account;
    }
    return sim::atmosphere_frame({sim::envelope("ACCOUNTS", nullptr, body)}, std::string(tracking_a));
}

struct ConnectFixture : ::testing::Test {
    std::unique_ptr<sim::DxTradeSim> sim;
    QuietOptions quiet{1500ms, 100ms};
    ConnectOptions options;
    std::atomic<int> credential_reads = 0;
    Config config;

    void SetUp() override { start({}); }

    void start(sim::DxTradeSimOptions sim_options) {
        sim = ws_test::start_sim(std::move(sim_options));
        ASSERT_TRUE(sim);
        options.push = quiet.options;
        options.switch_settle = 10ms;
        options.credentials = [this]() -> Result<Credentials> {
            ++credential_reads;
            return Credentials{"demo", "demo"};
        };
        config.broker.base_url = sim->base_url();
    }

    std::vector<std::string> request_lines() const {
        std::vector<std::string> lines;
        for (const auto& request : sim->requests()) {
            lines.push_back(request.method + " " + request.path +
                            (request.query.empty() ? "" : "?" + request.query));
        }
        return lines;
    }
};

const std::string kPushQuery =
    "X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript&X-Atmosphere-Transport=websocket"
    "&X-Atmosphere-TrackMessageSize=true&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol="
    "true"
    "&sessionState=dx-new&guest-mode=false";

TEST_F(ConnectFixture, SwitchingToAnotherAccountReopensThePushChannel) {
    sim->set_snapshot({accounts_with_current("D1", true)});
    config.account.id = "D 2";
    auto session = connect(config, options);
    ASSERT_TRUE(session) << session.error().display();

    EXPECT_EQ(request_lines(), (std::vector<std::string>{
                                   "GET /",
                                   "POST /api/auth/login",
                                   "GET /client/connector?" + kPushQuery,
                                   "POST /api/accounts/switch?accountId=D%202",
                                   "GET /client/connector?" + kPushQuery,
                               }));
    EXPECT_TRUE(sim->wait_for_push_closed(1, patience));
    EXPECT_EQ(sim->requests_to("/api/auth/login").at(0).body, R"({"password":"demo","username":"demo"})");
    const auto upgrades = sim->requests_to("/client/connector");
    EXPECT_EQ(upgrades.at(0).header("Cookie"), "DXTFID=sim-browser; JSESSIONID=sim-auth-session");
    EXPECT_EQ(upgrades.at(1).header("Cookie"), "DXTFID=sim-browser; JSESSIONID=sim-auth-session");
    EXPECT_EQ(sim->requests_to("/api/accounts/switch").at(0).header("X-CSRF-Token"), "sim-csrf-4f1c2b");

    auto* handle = dynamic_cast<DxTradeHandle*>(session->handle.get());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->account_id(), "D 2");
    EXPECT_EQ(handle->base_url(), sim->base_url());
    EXPECT_EQ(handle->csrf_token(), "sim-csrf-4f1c2b");
    EXPECT_EQ(handle->tracking_id(), tracking_a);
    EXPECT_EQ(handle->broker_name(), "dxtrade");
    EXPECT_TRUE(session->state.connected);
}

TEST_F(ConnectFixture, TheCurrentAccountIsStillSwitchedToButNotReopened) {
    sim->set_snapshot({accounts_with_current("D1", true)});
    for (const std::optional<std::string>& configured :
         {std::optional<std::string>("D1"), std::optional<std::string>()}) {
        sim->clear_requests();
        config.account.id = configured;
        const auto opened_before = sim->push_opened();
        auto session = connect(config, options);
        ASSERT_TRUE(session) << session.error().display();
        EXPECT_EQ(sim->push_opened(), opened_before + 1);
        EXPECT_EQ(sim->requests_to("/api/accounts/switch").at(0).query, "accountId=D1");
        EXPECT_EQ(dynamic_cast<DxTradeHandle&>(*session->handle).account_id(), "D1");
        ASSERT_TRUE(session->state.current_account);
        EXPECT_EQ(session->state.current_account->id, "D1");
    }
}

TEST_F(ConnectFixture, NoTargetAccountSendsNoSwitch) {
    sim->set_snapshot({accounts_with_current(std::nullopt, std::nullopt)});
    config.account.allow_live = true;
    auto session = connect(config, options);
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_TRUE(sim->requests_to("/api/accounts/switch").empty());
    EXPECT_FALSE(session->state.current_account);
    EXPECT_EQ(dynamic_cast<DxTradeHandle&>(*session->handle).account_id(), std::nullopt);
}

TEST_F(ConnectFixture, LiveAccountGuardJudgesTheSelectedAccount) {
    const struct {
        const char* name;
        std::optional<std::string> current;
        std::optional<bool> paper;
        bool allow_live;
        std::optional<Error> error;
    } cases[] = {
        {"paper passes", "D1", true, false, std::nullopt},
        {"live refused", "L1", false, false, Error::live_account_guard("L1", false)},
        {"unknown paper flag refused", "X9", std::nullopt, false,
         Error::live_account_guard("X9", std::nullopt)},
        {"no account refused", std::nullopt, std::nullopt, false,
         Error::live_account_guard("unknown", std::nullopt)},
        {"live allowed", "L1", false, true, std::nullopt},
        {"no account allowed", std::nullopt, std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) {
        sim->set_snapshot({accounts_with_current(c.current, c.paper)});
        config.account.allow_live = c.allow_live;
        auto session = connect(config, options);
        if (!c.error) {
            EXPECT_TRUE(session) << c.name << ": " << session.error().display();
            continue;
        }
        ASSERT_FALSE(session) << c.name;
        EXPECT_EQ(session.error(), *c.error) << c.name;
    }
}

TEST_F(ConnectFixture, ARefusedSwitchFailsTheConnect) {
    sim->set_snapshot({accounts_with_current("D1", true)});
    sim->set_reply("POST", "/api/accounts/switch", {403, {}, "account locked"});
    config.account.id = "D2";
    auto session = connect(config, options);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().kind(), Error::Kind::Http);
    EXPECT_EQ(session.error().message(),
              "HTTP 403 from " + sim->base_url() + "/api/accounts/switch?accountId=D2: account locked");
    EXPECT_NE(quiet.lines.str().find("[auth] switch_account got 403 for account D2: account locked\n"),
              std::string::npos);
    EXPECT_EQ(sim->requests_to("/client/connector").size(), 1u);
}

TEST_F(ConnectFixture, LoginFailuresEndTheConnectBeforeThePushChannel) {
    options.credentials = [] { return Result<Credentials>(Credentials{"demo", "wrong"}); };
    auto refused = connect(config, options);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Error::Kind::Login);
    EXPECT_EQ(refused.error().message(),
              R"(Login failed: {"loginInfoTO":{"errorMessage":"Invalid credentials","successful":false}})");

    options.credentials = [] {
        return Result<Credentials>(fail(Error::config("Failed to load username from keyring: not found")));
    };
    auto no_credentials = connect(config, options);
    ASSERT_FALSE(no_credentials);
    EXPECT_EQ(no_credentials.error(), Error::config("Failed to load username from keyring: not found"));
    EXPECT_EQ(sim->requests_to("/").size(), 1u);
    EXPECT_TRUE(sim->requests_to("/client/connector").empty());
}

TEST_F(ConnectFixture, TrailingSlashesAreIgnored) {
    sim->set_snapshot({accounts_with_current("D1", true)});
    config.broker.base_url = sim->base_url() + "///";
    auto session = connect(config, options);
    ASSERT_TRUE(session) << session.error().display();
    const auto login = sim->requests_to("/api/auth/login").at(0);
    EXPECT_EQ(login.header("Origin"), sim->base_url());
    EXPECT_EQ(login.header("Referer"), sim->base_url() + "/");
    EXPECT_EQ(sim->requests_to("/client/connector").at(0).header("Origin"), sim->base_url());
    EXPECT_EQ(dynamic_cast<DxTradeHandle&>(*session->handle).base_url(), sim->base_url());
}

TEST_F(ConnectFixture, TheSessionTradesAndStreamsOnWhatTheConnectOpened) {
    sim->set_snapshot({accounts_with_current("D1", true)});
    auto session = connect(config, options);
    ASSERT_TRUE(session) << session.error().display();
    ASSERT_TRUE(session->handle->cancel_order("D1", "c-1"));
    const auto cancel = sim->requests_to("/api/orders/cancel").at(0);
    EXPECT_EQ(cancel.header("X-Atmosphere-tracking-id"), tracking_a);
    EXPECT_EQ(cancel.header("X-CSRF-Token"), "sim-csrf-4f1c2b");
    EXPECT_EQ(cancel.header("Cookie"), "DXTFID=sim-browser; JSESSIONID=sim-auth-session");

    auto receiver = start_streamer(std::move(session->streamer));
    ASSERT_TRUE(receiver) << receiver.error().display();
    sim->push(sim::atmosphere_frame({sim::envelope("ACCOUNT_SWITCHED", nullptr, {{"accountId", "D1"}})}));
    for (;;) {
        auto received = receiver->recv_for(patience);
        ASSERT_EQ(received.status, RecvStatus::Value);
        if (std::holds_alternative<event::Idle>(*received.value)) continue;
        EXPECT_EQ(std::get<event::AccountSwitched>(*received.value).account_id, "D1");
        break;
    }
}

TEST_F(ConnectFixture, PlainHttpToAnotherMachineIsRefusedBeforeTheCredentialsAreRead) {
    for (const char* url :
         {"http://trade.example.com", "HTTP://trade.example.com/", "http://10.0.0.5:8080/dx",
          "http://127.0.0.1.example.com", "http://[::2]:80", "trade.example.com", "ftp://127.0.0.1"}) {
        config.broker.base_url = url;
        auto session = connect(config, options);
        ASSERT_FALSE(session) << url;
        EXPECT_EQ(session.error().kind(), Error::Kind::Config) << url;
    }
    EXPECT_EQ(credential_reads, 0);
    EXPECT_TRUE(sim->requests().empty());
}

TEST_F(ConnectFixture, AnUnusableLoopbackUrlIsRefusedBeforeTheCredentialsAreRead) {
    const std::string port = std::to_string(sim->port());
    for (const std::string& url : {"http://user@127.0.0.1:" + port, "http://user:pw@127.0.0.1:" + port + "/",
                                   "http://127.0.0.1:" + port + "0000"}) {
        config.broker.base_url = url;
        auto session = connect(config, options);
        ASSERT_FALSE(session) << url;
        EXPECT_EQ(session.error().kind(), Error::Kind::Config) << url;
    }
    EXPECT_EQ(credential_reads, 0);
    EXPECT_TRUE(sim->requests().empty());
}

TEST_F(ConnectFixture, ALoginRedirectedToAnotherServerSendsItNothing) {
    auto other = ws_test::start_sim();
    ASSERT_TRUE(other);
    sim->set_reply("POST", "/api/auth/login",
                   {307, {{"Location", other->base_url() + "/api/auth/login"}}, ""});
    auto session = connect(config, options);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().kind(), Error::Kind::Http);
    EXPECT_TRUE(other->requests().empty());
    EXPECT_FALSE(other->wait_for_push_opened(1, 0ms));
}

TEST_F(ConnectFixture, TheSchemeIsReadWithoutRegardToCase) {
    sim->set_snapshot({accounts_with_current("D1", true)});
    config.broker.base_url = "HTTP" + sim->base_url().substr(4);
    auto session = connect(config, options);
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_EQ(sim->requests_to("/client/connector").size(), 1u);
}

TEST(SessionBaseUrl, AcceptsHttpsAndLoopbackHttp) {
    const struct {
        const char* configured;
        std::optional<std::string> base;
    } cases[] = {
        {"https://trade.example.com", "https://trade.example.com"},
        {"https://trade.example.com/dx///", "https://trade.example.com/dx"},
        {"HTTPS://Trade.Example.com/", "https://Trade.Example.com"},
        {"Http://LocalHost:5000/dx", "http://LocalHost:5000/dx"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"http://127.42.0.9", "http://127.42.0.9"},
        {"http://localhost:5000/dx", "http://localhost:5000/dx"},
        {"http://LOCALHOST", "http://LOCALHOST"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"http://user@127.0.0.1:1/", std::nullopt},
        {"https://user:secret@trade.example.com", std::nullopt},
        {"http://127.0.0.1:0", std::nullopt},
        {"http://127.0.0.1:65536", std::nullopt},
        {"http://[::1", std::nullopt},
        {"https://", std::nullopt},
        {"http://trade.example.com", std::nullopt},
        {"http://128.0.0.1", std::nullopt},
        {"http://localhost.example.com", std::nullopt},
        {"http://evil.com@", std::nullopt},
        {"http://127.0.0.1@evil.com", std::nullopt},
        {"http://[::ffff:127.0.0.1]", std::nullopt},
        {"ws://127.0.0.1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto base = session_base_url(c.configured);
        if (c.base) {
            EXPECT_EQ(base, *c.base) << c.configured;
        } else {
            ASSERT_FALSE(base) << c.configured;
            EXPECT_EQ(base.error().kind(), Error::Kind::Config) << c.configured;
        }
    }
}

TEST(ConnectTls, TrustsTheServerOnlyThroughTheGivenRoots) {
    for (const bool trust_test_ca : {true, false}) {
        auto sim = ws_test::start_sim({.tls = sim::trusted_identity()});
        ASSERT_TRUE(sim);
        sim->set_snapshot({accounts_with_current("D1", true)});
        QuietOptions quiet(1500ms, 100ms);
        ConnectOptions options;
        options.push = quiet.options;
        if (trust_test_ca) options.push.trust.extra_roots_pem = sim::test_ca_pem();
        options.credentials = [] { return Result<Credentials>(Credentials{"demo", "demo"}); };
        Config config;
        config.broker.base_url = sim->base_url();
        auto session = connect(config, options);
        if (trust_test_ca) {
            ASSERT_TRUE(session) << session.error().display();
            EXPECT_EQ(sim->requests_to("/client/connector").size(), 1u);
        } else {
            ASSERT_FALSE(session);
            EXPECT_EQ(session.error().kind(), Error::Kind::Http);
            EXPECT_TRUE(sim->requests().empty());
        }
    }
}

}  // namespace
}  // namespace pelbrook::dxtrade
