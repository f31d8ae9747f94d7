#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/dxtrade/decoding.hpp"
#include "core/src/dxtrade/framing.hpp"

namespace pelbrook::dxtrade::fuzz {

// 0x1E (record separator) ends one WebSocket text message of an input and starts the next.
inline constexpr char kFeedSeparator = '\x1e';

// What one input gave when fed the way the stream thread feeds the push channel.
struct PushFeedResult {
    // From the messages of every feed, in order.
    std::vector<BrokerEvent> events;
    // Bytes the framer still holds for a message not yet complete.
    std::size_t pending_bytes = 0;
};

// The input, cut at 0x1E into WebSocket text messages, goes to one framer (so a message may
// carry over from one feed to the next), and every message becomes broker events. The whole
// input is also read as one text message with nothing carried; those events are dropped.
inline PushFeedResult feed_push_input(std::string_view bytes, const Trace& trace) {
    PushFeedResult out;
    auto collect = [&](AtmosphereFrame frame, std::vector<BrokerEvent>* into) {
        for (auto& message : frame.messages) {
            auto events = broker_events(std::move(message), trace);
            if (into) std::move(events.begin(), events.end(), std::back_inserter(*into));
        }
    };
    collect(parse_atmosphere_frame(bytes, trace), nullptr);
    AtmosphereFramer framer(trace);
    for (;;) {
        const auto cut = bytes.find(kFeedSeparator);
        collect(framer.feed(bytes.substr(0, cut)), &out.events);
        if (cut == std::string_view::npos) break;
        bytes.remove_prefix(cut + 1);
    }
    out.pending_bytes = framer.pending_bytes();
    return out;
}

}  // namespace pelbrook::dxtrade::fuzz
