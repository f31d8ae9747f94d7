#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/src/broker.hpp"
#include "core/src/config.hpp"
#include "core/src/dxtrade/ws.hpp"
#include "core/src/error.hpp"

namespace pelbrook::dxtrade {

// Where the login comes from; the real source is the credential store.
using CredentialSource = std::function<Result<Credentials>()>;

// What a connect may be given besides the configuration. The defaults are the production
// values; tests shorten the waits, supply their own login and trust their own CA (the push
// trust's extra roots are trusted by the HTTP client as well).
struct ConnectOptions {
    CredentialSource credentials = load_credentials;
    PushOptions push;
    // The pause after an account switch before the push channel is reopened.
    std::chrono::milliseconds switch_settle = std::chrono::seconds(2);
};

// The configured base URL without its trailing "/" characters and with its scheme in lower
// case. A password must never travel unencrypted to another machine: only https:// is
// accepted, and http:// for loopback hosts (localhost, 127.0.0.0/8, ::1); user information, a
// missing host or a bad port are refused as the push connection would refuse them. Anything
// else is a Config error.
Result<std::string> session_base_url(std::string_view configured);

// Logs in, opens the push channel, selects the configured account and checks it against the
// live-account guard; returns the session or the first failure.
Result<BrokerSession> connect(const Config& config, const ConnectOptions& options = {});

}  // namespace pelbrook::dxtrade
