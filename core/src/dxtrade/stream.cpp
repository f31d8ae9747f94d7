#include "core/src/dxtrade/stream.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/src/dxtrade/decoding.hpp"
#include "core/src/dxtrade/ws.hpp"

namespace pelbrook::dxtrade {

namespace {

using Clock = std::chrono::steady_clock;

// At most this many messages that have arrived already go out together: a long backlog still
// shows its beginning promptly.
constexpr int kBurstMessages = 32;

bool link_down(const EventSender& sender, std::string reason) {
    return sender.send(event::ConnectionState{.link = event::Link::Down, .reason = std::move(reason), .resubscribe = false});
}

void add_events(PushSocket& socket, const std::string& text, const Trace& trace, std::vector<BrokerEvent>& events) {
    // The tracking id is fixed at the handshake; later ones are ignored.
    auto frame = socket.framer().feed(text);
    for (auto& message : frame.messages) {
        for (auto& event : broker_events(std::move(message), trace)) events.push_back(std::move(event));
    }
}

}  // namespace

void stream(PushSocket socket, EventSender sender, std::chrono::milliseconds silence_limit, const Trace& trace) {
    // A quiet market pushes nothing: each read timeout sends a ping, and only a peer that
    // answers neither data nor pongs within the limit counts as gone.
    auto last_heard = Clock::now();
    // The end of the connection, met while taking a burst, is handled after the burst is out.
    std::optional<PushRead> carried;
    for (;;) {
        PushRead read = carried ? std::move(*std::exchange(carried, std::nullopt)) : socket.read(socket.read_timeout());
        const auto now = Clock::now();
        if (std::holds_alternative<push_read::Timeout>(read)) {
            if (socket.take_heard()) last_heard = now;
            if (now - last_heard >= silence_limit) {
                link_down(sender, fmt::format("no heartbeat for {} s",
                                              std::chrono::duration_cast<std::chrono::seconds>(silence_limit).count()));
                break;
            }
            if (!sender.send(event::Idle{})) break;
            socket.ping();
            continue;
        }
        last_heard = now;
        if (std::holds_alternative<push_read::Closed>(read)) {
            link_down(sender, "push channel closed");
            break;
        }
        if (const auto* failed = std::get_if<push_read::Failed>(&read)) {
            link_down(sender, fmt::format("push channel failed: {}", failed->reason));
            break;
        }
        auto* text = std::get_if<push_read::Text>(&read);
        if (!text) continue;
        // A server sends a quote and what it changes (a position, the account's figures) as
        // separate messages: what has arrived together goes out together, so the screen draws
        // them in one frame instead of showing the quote and the rest a frame later.
        std::vector<BrokerEvent> events;
        add_events(socket, text->text, trace, events);
        for (int taken = 1; taken < kBurstMessages; ++taken) {
            PushRead more = socket.read_at_hand();
            if (auto* next = std::get_if<push_read::Text>(&more)) {
                add_events(socket, next->text, trace, events);
                continue;
            }
            if (std::holds_alternative<push_read::Ignored>(more)) continue;
            if (!std::holds_alternative<push_read::Timeout>(more)) carried = std::move(more);
            break;
        }
        if (!events.empty() && !sender.send_all(std::move(events))) {
            socket.close();
            return;
        }
    }
    socket.close();
}

Result<EventReceiver> DxTradeStreamer::start() && {
    set_read_timeout(socket_, read_timeout_);
    auto [sender, receiver] = channel<BrokerEvent>();
    try {
        if (link_) link_->attach(sender);
        std::thread([socket = std::move(socket_), sender = std::move(sender), silence = silence_limit_,
                     trace = trace_, link = link_]() mutable {
            stream(std::move(socket), std::move(sender), silence, trace);
            // The stream has ended: the channel closes once nobody else holds a sender.
            if (link) link->detach();
        }).detach();
    } catch (const std::system_error& e) {
        return fail(Error::websocket(fmt::format("Failed to start the push stream thread: {}", e.what())));
    }
    return std::move(receiver);
}

}  // namespace pelbrook::dxtrade
