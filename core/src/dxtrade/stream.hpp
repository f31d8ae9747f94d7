#pragma once

#include <chrono>
#include <memory>

#include "core/src/broker.hpp"
#include "core/src/broker_event.hpp"
#include "core/src/dxtrade/link_report.hpp"
#include "core/src/dxtrade/push_socket.hpp"
#include "core/src/dxtrade/trace.hpp"

namespace pelbrook::dxtrade {

// How long the push channel may stay silent (no data, no pong) before the link counts as gone.
inline constexpr std::chrono::milliseconds default_silence_limit = std::chrono::seconds(15);

// The stream thread's body: forwards every pushed message as events, sends one Idle (and a
// ping) after each read timeout without data, and ends — closing the socket — when the server
// closes, the connection fails, the peer stays silent past `silence_limit`, or a send finds
// the receiver gone. Every end but the last first sends a ConnectionState Down.
void stream(PushSocket socket, EventSender sender, std::chrono::milliseconds silence_limit = default_silence_limit,
            const Trace& trace = Trace::standard());

// Starts the DXtrade stream thread over the socket the handshake opened.
class DxTradeStreamer final : public BrokerStreamer {
public:
    explicit DxTradeStreamer(PushSocket socket,
                             std::chrono::milliseconds read_timeout = std::chrono::seconds(5),
                             Trace trace = Trace::standard(),
                             std::chrono::milliseconds silence_limit = default_silence_limit,
                             std::shared_ptr<LinkReport> link = nullptr)
        : socket_(std::move(socket)),
          read_timeout_(read_timeout),
          silence_limit_(silence_limit),
          trace_(trace),
          link_(std::move(link)) {}

    // Never fails unless the system refuses the thread.
    Result<EventReceiver> start() && override;

private:
    PushSocket socket_;
    std::chrono::milliseconds read_timeout_;
    std::chrono::milliseconds silence_limit_;
    Trace trace_;
    // Lent the stream's sender while the stream runs, for the request side's reports.
    std::shared_ptr<LinkReport> link_;
};

}  // namespace pelbrook::dxtrade
