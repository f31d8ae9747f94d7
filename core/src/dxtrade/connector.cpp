/*
 * Opens a broker session in a fixed order: check the configured base URL, log in, open the push
 * channel, switch to the chosen account, refuse live accounts, then build the order handle and the
 * streamer. The login's cookies feed the push handshake, and the switch needs the login's CSRF
 * token. The live-account check runs after any switch, so it sees the account actually in use. The
 * handle and the streamer share one LinkReport.
 */
#include "core/src/dxtrade/connector.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "core/src/dxtrade/auth.hpp"
#include "core/src/dxtrade/handle.hpp"
#include "core/src/dxtrade/http.hpp"
#include "core/src/dxtrade/stream.hpp"
#include "core/src/dxtrade/url.hpp"

namespace pelbrook::dxtrade {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_loopback_host(const std::string& host) {
    // Host names compare case-insensitively; any name other than localhost counts as not loopback,
    // whatever it resolves to.
    if (lower(host) == "localhost") return true;
    unsigned char address[16];
    if (inet_pton(AF_INET, host.c_str(), address) == 1) return address[0] == 127;
    if (inet_pton(AF_INET6, host.c_str(), address) == 1) {
        static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return std::memcmp(address, kLoopback, sizeof address) == 0;
    }
    return false;
}

Result<void> live_account_guard(const AppState& state) {
    if (!state.current_account) return fail(Error::live_account_guard("unknown", std::nullopt));
    // paper_money must be exactly true; an unknown value is refused like a live account.
    if (state.current_account->paper_money == true) return {};
    return fail(Error::live_account_guard(state.current_account->id, state.current_account->paper_money));
}

}  // namespace

Result<std::string> session_base_url(std::string_view configured) {
    std::string base(configured);
    while (base.ends_with('/')) base.pop_back();
    const auto parts = split_url(base);
    // When the URL does not split, "://" alone picks the message. A text with none, like
    // "example.com", gets the scheme message; any other gets the not-usable message.
    const bool web_scheme =
        parts ? parts->scheme == "https" || parts->scheme == "http" : base.find("://") != std::string::npos;
    if (!web_scheme) {
        return fail(Error::config(fmt::format(
            "broker.base_url must begin with https:// (or http:// for a loopback host): {}", base)));
    }
    if (!parts)
        return fail(
            Error::config(fmt::format("broker.base_url is not usable ({}): {}", parts.error(), base)));
    // One spelling of the scheme from here on, for the login and the push channel alike.
    base.replace(0, parts->scheme.size(), parts->scheme);
    if (parts->scheme == "https" || is_loopback_host(parts->host)) return base;
    return fail(
        Error::config(fmt::format("Refusing to send the login over plain http:// to {}: use https:// "
                                  "(plain http:// is accepted only "
                                  "for localhost, 127.0.0.0/8 and ::1)",
                                  parts->host)));
}

Result<BrokerSession> connect(const Config& config, const ConnectOptions& options) {
    const auto base_url = session_base_url(config.broker.base_url);
    if (!base_url) return fail(base_url.error());
    // The client trusts the same extra roots as the push channel.
    auto client = HttpClient::create({.extra_roots_pem = options.push.trust.extra_roots_pem});
    if (!client) return fail(client.error());

    const auto credentials = options.credentials();
    if (!credentials) return fail(credentials.error());

    CookieJar jar;
    auto csrf_token = login(*client, *base_url, credentials->username, credentials->password, jar);
    if (!csrf_token) return fail(csrf_token.error());

    // The push handshake carries the login cookies, so the state it reports belongs to the
    // logged-in session.
    auto session = handshake(*base_url, jar.to_header_string(), options.push);
    if (!session) return fail(session.error());

    // The configured account wins over the one the server reports as current.
    const std::optional<std::string> target =
        config.account.id ? config.account.id : session->state.current_account_id();
    if (target) {
        const bool changed = !session->state.current_account || session->state.current_account->id != *target;
        // The switch is sent even when the target is already current; only a real change reopens
        // the channel.
        auto switched = switch_account(*client, *base_url, *csrf_token, *target, jar, options.push.trace);
        if (!switched) return fail(switched.error());
        // Every successful switch is followed by a wait of switch_settle before any reopen or the
        // live-account check.
        std::this_thread::sleep_for(options.switch_settle);
        if (changed) {
            // The old socket is closed before the new handshake, whose state then reflects the
            // switched account.
            session->socket.close();
            auto reopened = handshake(*base_url, jar.to_header_string(), options.push);
            if (!reopened) return fail(reopened.error());
            session = std::move(reopened);
        }
    }

    if (!config.account.allow_live) {
        if (auto guarded = live_account_guard(session->state); !guarded) return fail(guarded.error());
    }

    // Recomputed from the state after any reopen.
    std::optional<std::string> account_id =
        config.account.id ? config.account.id : session->state.current_account_id();
    auto handle = std::make_shared<DxTradeHandle>(*base_url, std::move(*csrf_token), session->tracking_id,
                                                  std::move(*client), std::move(jar), std::move(account_id),
                                                  options.push.trace);
    // Without a second connection the pre-check only goes out after the order.
    if (auto precheck_agent = HttpClient::create({.extra_roots_pem = options.push.trust.extra_roots_pem})) {
        handle->use_precheck_agent(std::move(*precheck_agent));
    }
    // One report object is shared by the handle and the streamer.
    auto link = std::make_shared<LinkReport>();
    handle->report_link_to(link);
    auto streamer = std::make_unique<DxTradeStreamer>(
        std::move(session->socket), options.push.timings.stream_read_timeout, options.push.trace,
        options.push.timings.stream_silence_limit, std::move(link));
    return BrokerSession{std::move(session->state), std::move(handle), std::move(streamer)};
}

}  // namespace pelbrook::dxtrade
