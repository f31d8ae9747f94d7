#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/dxtrade/trace.hpp"
#include "core/src/dxtrade/types.hpp"

namespace pelbrook::dxtrade {

// What one WebSocket text message of the push channel carried.
struct AtmosphereFrame {
    std::optional<std::string> tracking_id;
    std::vector<DxTradeMessage> messages;
    bool operator==(const AtmosphereFrame&) const = default;
};

// Splits the push channel's text messages into Atmosphere messages. The server writes each
// message as its length (in UTF-16 code units, as the JavaScript client counts), "|" and the
// message; a message may span several WebSocket messages, so an incomplete one is kept and
// completed by the next feed. Text that does not follow the length framing is split at "|".
// One framer serves one connection for its whole life (handshake, then stream thread).
class AtmosphereFramer {
public:
    explicit AtmosphereFramer(Trace trace = Trace::standard()) : trace_(trace) {}

    AtmosphereFrame feed(std::string_view text);
    // Bytes of an incomplete message waiting for the next feed.
    std::size_t pending_bytes() const { return pending_.size(); }

private:
    friend AtmosphereFrame parse_atmosphere_frame(std::string_view text, const Trace& trace);
    // Without `keep_incomplete`, a message cut short is read as unframed text instead of kept.
    AtmosphereFrame read(std::string_view text, bool keep_incomplete);

    Trace trace_;
    std::string pending_;
};

// One WebSocket text message on its own, with nothing carried in or out.
AtmosphereFrame parse_atmosphere_frame(std::string_view text, const Trace& trace = Trace::standard());

}  // namespace pelbrook::dxtrade
