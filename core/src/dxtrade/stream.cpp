#include "core/src/dxtrade/stream.hpp"

#include <system_error>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "core/src/dxtrade/decoding.hpp"
#include "core/src/dxtrade/ws.hpp"

namespace pelbrook::dxtrade {

void stream(PushSocket socket, EventSender sender, const Trace& trace) {
    for (;;) {
        auto read = socket.read(socket.read_timeout());
        if (std::holds_alternative<push_read::Timeout>(read)) {
            if (!sender.send(event::Idle{})) break;
            continue;
        }
        if (std::holds_alternative<push_read::Closed>(read) ||
            std::holds_alternative<push_read::Failed>(read)) {
            break;
        }
        auto* text = std::get_if<push_read::Text>(&read);
        if (!text) continue;
        // The tracking id is fixed at the handshake; later ones are ignored.
        auto frame = socket.framer().feed(text->text);
        for (auto& message : frame.messages) {
            for (auto& event : broker_events(std::move(message), trace)) {
                if (!sender.send(std::move(event))) {
                    socket.close();
                    return;
                }
            }
        }
    }
    socket.close();
}

Result<EventReceiver> DxTradeStreamer::start() && {
    set_read_timeout(socket_, read_timeout_);
    auto [sender, receiver] = channel<BrokerEvent>();
    try {
        std::thread(stream, std::move(socket_), std::move(sender), trace_).detach();
    } catch (const std::system_error& e) {
        return fail(Error::websocket(fmt::format("Failed to start the push stream thread: {}", e.what())));
    }
    return std::move(receiver);
}

}  // namespace pelbrook::dxtrade
