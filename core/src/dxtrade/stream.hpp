#pragma once

#include <chrono>

#include "core/src/broker.hpp"
#include "core/src/broker_event.hpp"
#include "core/src/dxtrade/push_socket.hpp"
#include "core/src/dxtrade/trace.hpp"

namespace pelbrook::dxtrade {

// The stream thread's body: forwards every pushed message as events, sends one Idle after
// each read timeout without data, and ends — closing the socket — when the server closes,
// the connection fails, or a send finds the receiver gone.
void stream(PushSocket socket, EventSender sender, const Trace& trace = Trace::standard());

// Starts the DXtrade stream thread over the socket the handshake opened.
class DxTradeStreamer final : public BrokerStreamer {
public:
    explicit DxTradeStreamer(PushSocket socket,
                             std::chrono::milliseconds read_timeout = std::chrono::seconds(5),
                             Trace trace = Trace::standard())
        : socket_(std::move(socket)), read_timeout_(read_timeout), trace_(trace) {}

    // Never fails unless the system refuses the thread.
    Result<EventReceiver> start() && override;

private:
    PushSocket socket_;
    std::chrono::milliseconds read_timeout_;
    Trace trace_;
};

}  // namespace pelbrook::dxtrade
