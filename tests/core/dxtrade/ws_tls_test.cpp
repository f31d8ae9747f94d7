/*
 * Checks TLS verification in the push handshake against a TLS-enabled simulator. The table test
 * starts one simulator per case, each with its own certificate identity and extra trusted roots.
 * It expects the handshake to succeed only when the test CA is trusted and the certificate is
 * issued for the host. A refusal must come back as a WebSocket error before any request reaches
 * /client/connector. The second test connects by the loopback IP address instead of the host name.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sim/dxtrade/test_certs.hpp"
#include "tests/core/dxtrade/ws_test_support.hpp"

namespace pelbrook::dxtrade {
namespace {

using namespace ws_test;

TEST(PushTls, OnlyAPeerWithATrustedCertificateForItsNameIsAccepted) {
    struct Case {
        const char* name;
        sim::TlsIdentity identity;
        std::string extra_roots;
        bool accepted;
    };
    // An empty extra_roots leaves only the embedded roots, which do not trust the test CA, so even
    // the trusted identity is refused.
    const std::vector<Case> cases = {
        {"test CA trusted", sim::trusted_identity(), sim::test_ca_pem(), true},
        {"embedded roots only", sim::trusted_identity(), "", false},
        {"issued by an untrusted CA", sim::rogue_identity(), sim::test_ca_pem(), false},
        {"certificate for another host", sim::wrong_host_identity(), sim::test_ca_pem(), false},
    };
    for (const auto& c : cases) {
        sim::DxTradeSimOptions options;
        options.tls = c.identity;
        auto sim = start_sim(options);
        ASSERT_TRUE(sim) << c.name;
        sim->set_snapshot({sim::atmosphere_frame({accounts_message("ACC1")})});
        QuietOptions quiet(2s, 100ms);
        quiet.options.trust.extra_roots_pem = c.extra_roots;
        // The URL uses the host name, so the wrong-host case differs from the trusted one only in
        // the name on the certificate.
        ASSERT_TRUE(sim->base_url().starts_with("https://localhost:"));
        auto result = handshake(sim->base_url(), "", quiet.options);
        EXPECT_EQ(result.has_value(), c.accepted) << c.name;
        // Exactly one connector request on success, and none on refusal, shows that the
        // certificate is checked before the HTTP exchange starts.
        if (result) {
            ASSERT_TRUE(result->state.current_account) << c.name;
            EXPECT_EQ(result->state.current_account->id, "ACC1");
            EXPECT_EQ(sim->requests_to("/client/connector").size(), 1u);
        } else {
            EXPECT_EQ(result.error().kind(), Error::Kind::WebSocket) << c.name;
            EXPECT_TRUE(sim->requests_to("/client/connector").empty()) << c.name;
        }
    }
}

TEST(PushTls, AddressUrlIsVerifiedAgainstTheCertificateAddress) {
    sim::DxTradeSimOptions options;
    options.tls = sim::trusted_identity();
    auto sim = start_sim(options);
    ASSERT_TRUE(sim);
    QuietOptions quiet(200ms);
    quiet.options.trust.extra_roots_pem = sim::test_ca_pem();
    // The same trusted certificate is expected to verify when the peer is addressed as 127.0.0.1.
    auto result = handshake(fmt::format("https://127.0.0.1:{}", sim->port()), "", quiet.options);
    ASSERT_TRUE(result) << result.error().display();
}

}  // namespace
}  // namespace pelbrook::dxtrade
