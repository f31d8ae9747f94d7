#include "core/src/dxtrade/frame.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

namespace pelbrook::dxtrade {

namespace {

// Longest message a length prefix may announce; a larger one is not taken as framing, so a
// stray number cannot hold back the messages after it for long.
constexpr std::size_t kMaxMessageUnits = std::size_t{1} << 24;
constexpr std::size_t kMaxPrefixDigits = 8;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

bool is_uuid_shaped(std::string_view text) {
    return text.size() == 36 && std::all_of(text.begin(), text.end(), [](char c) {
               return c == '-' || is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

enum class Span { Complete, Short, SplitPair };

struct Taken {
    Span span;
    std::size_t bytes;
};

// Byte length of the first `units` UTF-16 code units of UTF-8 text. A byte that does not start
// a well-formed sequence counts as one unit, as a decoder's replacement character would.
Taken take_units(std::string_view text, std::size_t units) {
    std::size_t pos = 0;
    while (units > 0) {
        if (pos >= text.size()) return {Span::Short, pos};
        const auto lead = static_cast<unsigned char>(text[pos]);
        std::size_t length = 1;
        std::size_t width = 1;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            width = 2;
        }
        if (length > 1) {
            if (pos + length > text.size()) return {Span::Short, pos};
            for (std::size_t i = 1; i < length; ++i) {
                if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) {
                    length = 1;
                    width = 1;
                    break;
                }
            }
        }
        if (width > units) return {Span::SplitPair, pos};
        units -= width;
        pos += length;
    }
    return {Span::Complete, pos};
}

// Turns the parts of one frame into messages, keeping the frame's first tracking id.
class PartReader {
public:
    PartReader(AtmosphereFrame& frame, const Trace& trace) : frame_(frame), trace_(trace) {}

    // One length-delimited message: a JSON envelope whole, anything else (such as the protocol
    // greeting that carries the tracking id) split into its "|" parts.
    void message(std::string_view text) {
        if (text.starts_with('{')) {
            part(text);
        } else {
            split(text);
        }
    }

    void split(std::string_view text) {
        std::size_t start = 0;
        while (true) {
            const std::size_t bar = text.find('|', start);
            part(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
            if (bar == std::string_view::npos) return;
            start = bar + 1;
        }
    }

private:
    void part(std::string_view text) {
        if (text.empty() || all_digits(text)) return;
        if (!frame_.tracking_id && is_uuid_shaped(text)) {
            frame_.tracking_id = std::string(text);
            return;
        }
        auto envelope = WsEnvelope::parse(text);
        if (!envelope) {
            if (!trace_.debug) return;
            if (!text.starts_with('{')) {
                trace_.line(fmt::format("[ws] Non-JSON frame part ({} chars): {:.200}", text.size(), text));
            } else {
                trace_.line(fmt::format("[ws] Failed to parse envelope: {} | raw: {:.300}",
                                        envelope.error().message(), text));
            }
            return;
        }
        if (trace_.debug) {
            trace_.line(fmt::format(
                "[ws] Got message type={} accountId={}", envelope->type,
                envelope->account_id.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
        }
        frame_.messages.push_back(std::move(*envelope).into_message(trace_));
    }

    AtmosphereFrame& frame_;
    const Trace& trace_;
};

}  // namespace

AtmosphereFrame AtmosphereFramer::feed(std::string_view text) { return read(text, true); }

AtmosphereFrame AtmosphereFramer::read(std::string_view text, bool keep_incomplete) {
    std::string buffer = std::move(pending_);
    pending_.clear();
    buffer.append(text);
    const std::string_view all(buffer);

    AtmosphereFrame frame;
    PartReader reader(frame, trace_);
    std::size_t pos = 0;
    while (pos < all.size()) {
        if (all[pos] == '|') {
            ++pos;
            continue;
        }
        const std::size_t bar = all.find('|', pos);
        if (bar == std::string_view::npos) {
            // A bare number (such as a heartbeat count) says nothing; other text is unframed.
            if (all_digits(all.substr(pos))) pos = all.size();
            break;
        }
        const std::string_view prefix = all.substr(pos, bar - pos);
        if (!all_digits(prefix) || prefix.size() > kMaxPrefixDigits) break;
        const auto units = static_cast<std::size_t>(std::stoull(std::string(prefix)));
        if (units > kMaxMessageUnits) break;
        const std::string_view rest = all.substr(bar + 1);
        const Taken taken = take_units(rest, units);
        if (taken.span == Span::SplitPair) break;
        if (taken.span == Span::Short) {
            // Only a JSON message is worth waiting for; anything else does not follow the framing.
            if (!keep_incomplete || (!rest.empty() && !rest.starts_with('{'))) break;
            pending_ = std::string(all.substr(pos));
            pos = all.size();
            break;
        }
        const std::size_t end = bar + 1 + taken.bytes;
        if (end < all.size() && all[end] != '|' && !is_digit(all[end])) break;
        reader.message(rest.substr(0, taken.bytes));
        pos = end;
    }
    if (pos < all.size()) reader.split(all.substr(pos));
    return frame;
}

AtmosphereFrame parse_atmosphere_frame(std::string_view text, const Trace& trace) {
    return AtmosphereFramer(trace).read(text, false);
}

}  // namespace pelbrook::dxtrade
