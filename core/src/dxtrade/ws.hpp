#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/src/dxtrade/push_socket.hpp"
#include "core/src/dxtrade/trace.hpp"
#include "core/src/error.hpp"
#include "core/src/state.hpp"

namespace pelbrook::dxtrade {

// The waits of the push channel. The defaults are the production values; tests shorten them.
struct PushTimings {
    std::chrono::milliseconds handshake_read_timeout = std::chrono::seconds(15);
    std::chrono::milliseconds snapshot_window = std::chrono::seconds(12);
    std::chrono::milliseconds accounts_grace = std::chrono::seconds(3);
    std::chrono::milliseconds stream_read_timeout = std::chrono::seconds(5);
    // Silence (no data, no pong) after which the push link counts as gone.
    std::chrono::milliseconds stream_silence_limit = std::chrono::seconds(15);
    // Resolving, connecting, TLS and the upgrade together.
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
};

struct PushOptions {
    PushTimings timings;
    PushTrust trust;
    Trace trace = Trace::standard();
};

struct HandshakeResult {
    AppState state;
    PushSocket socket;
    std::string tracking_id;  // empty when the server sent none
};

// The push endpoint of a base URL (no trailing "/"): the scheme https (in any case) becomes
// "wss" and http becomes "ws", followed by the connector path and its fixed Atmosphere query.
std::string push_url(std::string_view base_url);

// The Host header of the upgrade: the base URL after its first "://", cut before its first "/".
std::string push_host_header(std::string_view base_url);

// Opens the push channel with the session's Cookie header and collects the first burst of
// messages into a fresh "Connected" state: for at most the snapshot window, ending early a
// grace period after the first frame with accounts, or when the server closes. Fails only
// when the connection or the upgrade fails.
Result<HandshakeResult> handshake(std::string_view base_url, std::string_view cookie_header,
                                  const PushOptions& options = {});

// The wait of each later read on the socket; every expiry of it is one Idle for the stream.
void set_read_timeout(PushSocket& socket, std::chrono::milliseconds timeout);

}  // namespace pelbrook::dxtrade
