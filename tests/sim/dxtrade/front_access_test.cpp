/*
 * Exercises the simulated front's access rules over plain HTTP and through the connector. A login
 * yields the session cookie, and a cancel request is then sent with each mix of cookie and CSRF
 * header. A missing or unknown cookie gives 401, a missing or wrong token gives 403, and only both
 * together give 200. The second test opens two connector sessions against one front and shows that
 * each login keeps its own selected account.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/src/dxtrade/http.hpp"
#include "tests/sim/dxtrade/front_fixture.hpp"

namespace pelbrook::sim::testing {
namespace {

// The session cookie ("JSESSIONID=...") a login sets.
std::string log_in(const dxtrade::HttpClient& client, const std::string& base_url) {
    auto answer = client.send("POST", base_url + "/api/auth/login", {{"Content-Type", "application/json"}},
                              R"({"password":"demo","username":"demo"})");
    EXPECT_TRUE(answer);
    for (const auto& cookie : answer->set_cookies) {
        // Only the name=value part up to the first ';' is kept, so cookie attributes are not sent
        // back.
        if (cookie.starts_with("JSESSIONID=")) return cookie.substr(0, cookie.find(';'));
    }
    // The test is failed but an empty string is returned, so the caller's remaining cases still
    // run.
    ADD_FAILURE() << "no session cookie";
    return "";
}

TEST_F(FrontFixture, RequestsNeedALoginsCookieAndTheCsrfToken) {
    auto client = dxtrade::HttpClient::create();
    ASSERT_TRUE(client);
    std::string session = log_in(*client, front->base_url());
    struct Case {
        const char* name;
        std::optional<std::string> cookie;
        std::optional<std::string> csrf;
        long status;
    };
    // The one accepted case comes first and cancels order 1001. The later cases still get their
    // auth status codes, so the access check answers before the order is looked at.
    const std::vector<Case> cases = {
        {"both", session, "sim-csrf-4f1c2b", 200},
        {"no cookie", std::nullopt, "sim-csrf-4f1c2b", 401},
        {"a forged cookie", "JSESSIONID=sim-guess", "sim-csrf-4f1c2b", 401},
        {"the page's cookie only", "JSESSIONID=sim-page-session", "sim-csrf-4f1c2b", 401},
        {"no token", session, std::nullopt, 403},
        {"a wrong token", session, "nope", 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dxtrade::Headers headers;
        if (c.cookie) headers.emplace_back("Cookie", *c.cookie);
        if (c.csrf) headers.emplace_back("X-CSRF-Token", *c.csrf);
        auto answer =
            client->send("DELETE", front->base_url() + "/api/orders/cancel?accountId=&orderChainId=1001",
                         headers, std::nullopt);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status) << answer->body;
    }
    // The market side confirms that the single accepted request actually cancelled 1001.
    EXPECT_EQ(market->order(1001)->status, market::OrderStatus::Cancelled);
}

TEST_F(FrontFixture, EachLoginKeepsItsOwnAccount) {
    connect();
    // The fixture's session moves to DU1000002, while the second login below still starts on
    // DU1000001.
    ASSERT_TRUE(handle->switch_account("DU1000002"));
    ASSERT_TRUE(await([&](const AppState& s) { return s.current_account->id == "DU1000002"; }));
    auto other = open_session();
    ASSERT_TRUE(other) << other.error().display();
    EXPECT_EQ(other->state.current_account->id, "DU1000001");
    // This session is disconnected here because TearDown only disconnects the fixture's own
    // handle.
    other->handle->disconnect();
}

}  // namespace
}  // namespace pelbrook::sim::testing
