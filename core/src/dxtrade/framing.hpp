#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/dxtrade/json_extent.hpp"
#include "core/src/dxtrade/trace.hpp"
#include "core/src/dxtrade/types.hpp"

namespace pelbrook::dxtrade {

// The largest push message taken, in bytes of one WebSocket message and in UTF-16 units of
// one Atmosphere message. A larger one is refused as soon as its length is known.
inline constexpr std::size_t kMaxPushMessageBytes = std::size_t{16} << 20;

// What one WebSocket text message of the push channel carried.
struct AtmosphereFrame {
    std::optional<std::string> tracking_id;
    std::vector<DxTradeMessage> messages;
    bool operator==(const AtmosphereFrame&) const = default;
};

// Splits the push channel's text messages into Atmosphere messages. The server writes each
// message as its length (in UTF-16 code units, as the JavaScript client counts), "|" and the
// message; a message may span several WebSocket messages, so an incomplete one is kept and
// completed by the next feed, and so are the digits of a length cut off at the end of one.
// A JSON message ends at its closing brace even when its length says otherwise, so a wrong
// length never holds back or swallows the messages after it. Text that does not follow the
// length framing is split at "|". One framer serves one connection for its whole life
// (handshake, then stream thread).
class AtmosphereFramer {
public:
    explicit AtmosphereFramer(Trace trace = Trace::standard()) : trace_(trace) {}

    AtmosphereFrame feed(std::string_view text);
    // Bytes of an incomplete message waiting for the next feed.
    std::size_t pending_bytes() const { return held_ ? held_->text.size() : 0; }

private:
    // A JSON message whose end has not arrived yet.
    struct HeldMessage {
        std::string text;  // after the length prefix
        // The announced length still to count, and the bytes of `text` counted so far.
        std::size_t units_left = 0;
        std::size_t counted = 0;
        bool length_usable = true;
        JsonExtent extent;
        std::size_t scanned = 0;
    };
    class Reader;

    friend AtmosphereFrame parse_atmosphere_frame(std::string_view text, const Trace& trace);
    // Without `keep_incomplete`, a message cut short is read as unframed text instead of kept.
    AtmosphereFrame read(std::string_view text, bool keep_incomplete);

    Trace trace_;
    std::optional<HeldMessage> held_;
    // Digits that ended the last feed: perhaps the start of the next message's length.
    std::string carried_digits_;
};

// One WebSocket text message on its own, with nothing carried in or out.
AtmosphereFrame parse_atmosphere_frame(std::string_view text, const Trace& trace = Trace::standard());

}  // namespace pelbrook::dxtrade
