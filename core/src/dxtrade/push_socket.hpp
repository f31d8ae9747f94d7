#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/src/dxtrade/framing.hpp"
#include "core/src/dxtrade/trace.hpp"
#include "core/src/error.hpp"

namespace pelbrook::dxtrade {

// How to reach a push endpoint: the ws:// or wss:// URL and the upgrade request's headers.
struct PushTarget {
    std::string url;
    std::string host_header;  // sent verbatim as Host
    std::string cookie;
    std::string origin;
};

// Who a wss:// connection trusts: always the embedded Mozilla roots, plus `extra_roots_pem`
// (PEM certificates), which only test builds set to trust their own throw-away CA.
struct PushTrust {
    std::string extra_roots_pem;
};

namespace push_read {
struct Text {
    std::string text;
};
// Nothing arrived within the wait; the read stays pending and is resumed by the next read.
struct Timeout {};
// A binary message: the push channel speaks text only.
struct Ignored {};
// The server closed the connection with a close message.
struct Closed {};
struct Failed {
    std::string reason;
};
}  // namespace push_read

using PushRead = std::variant<push_read::Text, push_read::Timeout, push_read::Ignored, push_read::Closed,
                              push_read::Failed>;

// The open push connection (WebSocket over TCP or TLS) with the Atmosphere framer that belongs
// to it. Used by one thread at a time: the connect thread, then the stream thread.
//
// Reads keep one read outstanding on the socket's private I/O context: a read that times out
// is not cancelled but resumed by the next read, so a timeout never spoils the stream.
class PushSocket {
public:
    // Connects, upgrades and returns the open socket. `connect_limit` bounds the whole of
    // resolving, connecting, the TLS handshake and the upgrade. `trace` serves the framer.
    static Result<PushSocket> open(const PushTarget& target, const PushTrust& trust,
                                   std::chrono::milliseconds connect_limit,
                                   const Trace& trace = Trace::standard());

    PushSocket(PushSocket&&) noexcept;
    PushSocket& operator=(PushSocket&&) noexcept;
    ~PushSocket();

    // Waits up to `limit` for the next message. Pings and pongs are answered and skipped.
    PushRead read(std::chrono::milliseconds limit);
    // The next message if it has arrived already, Timeout at once if not: what one burst of the
    // server brought can be taken whole before anyone is told.
    PushRead read_at_hand();

    // Sends a ping; it goes out during the next read, and its pong shows in take_heard().
    void ping();
    // True when a ping or pong arrived since the last call.
    bool take_heard();

    // The wait each read of the stream thread uses.
    std::chrono::milliseconds read_timeout() const;
    void set_read_timeout(std::chrono::milliseconds timeout);

    // Sends a close message without a status code and waits briefly for the server's answer;
    // the outcome is ignored. Reads afterwards fail.
    void close();

    AtmosphereFramer& framer();

    struct Impl;

private:
    explicit PushSocket(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelbrook::dxtrade
