/*
 * Opens the DXtrade push channel and gathers its first burst of messages into a new AppState.
 * handshake opens a PushSocket and runs a SnapshotCollector for the snapshot window. If a frame
 * with accounts arrived, it runs the collector again for the grace period. The collector feeds
 * each text read to the socket's framer and applies every decoded message to the shared state.
 */
#include "core/src/dxtrade/ws.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "core/src/dxtrade/decoding.hpp"
#include "core/src/dxtrade/url.hpp"

namespace pelbrook::dxtrade {

namespace {

using Clock = std::chrono::steady_clock;

// Collects push messages into `state` until `deadline`.
class SnapshotCollector {
public:
    SnapshotCollector(PushSocket& socket, AppState& state, const PushOptions& options)
        : socket_(socket), state_(state), options_(options) {}

    enum class End { Deadline, ConnectionOver, SawAccounts };

    // Reads until the deadline. In the grace phase a tracking id is taken only while none is
    // known yet, and accounts no longer end the phase.
    End collect(Clock::time_point deadline, bool grace) {
        for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
            // Each read waits at most the read timeout and never past the deadline. ceil turns a
            // remaining 0.4 ms into a 1 ms wait rather than zero.
            auto wait = std::min(options_.timings.handshake_read_timeout,
                                 std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            auto read = socket_.read(wait);
            if (std::holds_alternative<push_read::Closed>(read) ||
                std::holds_alternative<push_read::Failed>(read)) {
                return End::ConnectionOver;
            }
            auto* text = std::get_if<push_read::Text>(&read);
            if (!text) continue;
            auto frame = socket_.framer().feed(text->text);
            // In the first phase each new tracking id replaces the last; in the grace phase only
            // the first one seen is kept.
            if (frame.tracking_id && (!grace || tracking_id.empty())) tracking_id = *frame.tracking_id;
            // Accounts are looked for before apply_message takes the messages by move.
            bool accounts =
                std::ranges::any_of(frame.messages, [](const auto& m) { return m.is_accounts(); });
            for (auto& message : frame.messages) apply_message(state_, std::move(message), options_.trace);
            if (accounts && !grace) return End::SawAccounts;
        }
        return End::Deadline;
    }

    std::string tracking_id;

private:
    PushSocket& socket_;
    AppState& state_;
    const PushOptions& options_;
};

}  // namespace

std::string push_url(std::string_view base_url) {
    // Only the scheme changes; "http://" elsewhere in the URL stays as it is.
    std::string url(base_url);
    if (const auto scheme_end = url.find("://"); scheme_end != std::string::npos) {
        const auto parts = split_url(url);
        if (parts && parts->scheme == "https") url.replace(0, scheme_end, "wss");
        if (parts && parts->scheme == "http") url.replace(0, scheme_end, "ws");
    }
    // The tracking id in the query is always "0".
    return fmt::format(
        "{}/client/connector?X-Atmosphere-tracking-id={}&X-Atmosphere-Framework=2.3.2-javascript"
        "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
        "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new"
        "&guest-mode=false",
        url, "0");
}

std::string push_host_header(std::string_view base_url) {
    auto scheme_end = base_url.find("://");
    std::string_view rest = scheme_end == std::string_view::npos ? base_url : base_url.substr(scheme_end + 3);
    return std::string(rest.substr(0, rest.find('/')));
}

Result<HandshakeResult> handshake(std::string_view base_url, std::string_view cookie_header,
                                  const PushOptions& options) {
    PushTarget target{push_url(base_url), push_host_header(base_url), std::string(cookie_header),
                      std::string(base_url)};
    auto socket = PushSocket::open(target, options.trust, options.timings.connect_timeout, options.trace);
    if (!socket) return fail(socket.error());

    AppState state = AppState::new_state();
    set_read_timeout(*socket, options.timings.handshake_read_timeout);
    SnapshotCollector collector(*socket, state, options);
    auto end = collector.collect(Clock::now() + options.timings.snapshot_window, false);
    if (end == SnapshotCollector::End::SawAccounts) {
        // The grace deadline counts from when the first phase ended, not from the open.
        collector.collect(Clock::now() + options.timings.accounts_grace, true);
    }
    // The state is marked connected whichever way collection ended, timeout and server close
    // included.
    state.connection_status = "Connected";
    state.connected = true;
    // The socket moves into the result only here, after both collections, because the collector
    // holds a reference to it.
    return HandshakeResult{std::move(state), std::move(*socket), std::move(collector.tracking_id)};
}

void set_read_timeout(PushSocket& socket, std::chrono::milliseconds timeout) {
    socket.set_read_timeout(timeout);
}

}  // namespace pelbrook::dxtrade
