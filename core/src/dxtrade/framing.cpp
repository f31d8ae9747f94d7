#include "core/src/dxtrade/framing.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "core/src/dxtrade/decoding.hpp"
#include "core/src/dxtrade/envelope.hpp"

namespace pelbrook::dxtrade {

namespace {

// More digits announce more than any message taken.
constexpr std::size_t kMaxPrefixDigits = 9;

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
    std::size_t units;
};

// Byte length of the first `units` UTF-16 code units of UTF-8 text, and the units it holds. A
// byte that does not start a well-formed sequence counts as one unit, as a decoder's
// replacement character would. Short text stops before a character it does not hold whole.
Taken take_units(std::string_view text, std::size_t units) {
    std::size_t pos = 0;
    std::size_t taken = 0;
    while (taken < units) {
        // Plain ASCII, the bulk of every message, eight bytes at a time: one unit each.
        while (units - taken >= 8 && text.size() - pos >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + pos, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) break;
            pos += 8;
            taken += 8;
        }
        if (taken == units) break;
        if (pos >= text.size()) return {Span::Short, pos, taken};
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
            if (pos + length > text.size()) return {Span::Short, pos, taken};
            for (std::size_t i = 1; i < length; ++i) {
                if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) {
                    length = 1;
                    width = 1;
                    break;
                }
            }
        }
        if (taken + width > units) return {Span::SplitPair, pos, taken};
        taken += width;
        pos += length;
    }
    return {Span::Complete, pos, taken};
}

// Whether a JSON message may end at `end` as its length says: on a closing brace, followed by
// nothing, a delimiter or the next length.
bool ends_cleanly(std::string_view text, std::size_t end) {
    return end > 0 && end <= text.size() && text[end - 1] == '}' &&
           (end == text.size() || text[end] == '|' || is_digit(text[end]));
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
        frame_.messages.push_back(decode_envelope(std::move(*envelope), trace_));
    }

    AtmosphereFrame& frame_;
    const Trace& trace_;
};

}  // namespace

// Reads one feed: first the end of a held message, then the framed messages that follow.
class AtmosphereFramer::Reader {
public:
    Reader(AtmosphereFramer& framer, AtmosphereFrame& frame, bool keep_incomplete)
        : framer_(framer), parts_(frame, framer.trace_), keep_incomplete_(keep_incomplete) {}

    // Continues the held message with `text`; returns the part of `text` after it.
    std::string_view resume(std::string_view text) {
        HeldMessage& held = *framer_.held_;
        const std::size_t before = held.text.size();
        held.text.append(text);
        if (held.length_usable && held.units_left > 0) {
            const Taken taken = take_units(std::string_view(held.text).substr(held.counted), held.units_left);
            held.counted += taken.bytes;
            held.units_left -= taken.units;
            held.length_usable = taken.span != Span::SplitPair;
        }
        std::size_t end = 0;
        if (held.length_usable && held.units_left == 0 && ends_cleanly(held.text, held.counted)) {
            end = held.counted;
        } else {
            const auto outcome = held.extent.scan(held.text, held.scanned);
            held.scanned = outcome.at;
            if (outcome.status == JsonExtent::Status::Broken) {
                // What was held is no message; the new text starts afresh.
                parts_.message(std::string_view(held.text).substr(0, before));
                framer_.held_.reset();
                return text;
            }
            if (outcome.status == JsonExtent::Status::Incomplete) {
                if (held.text.size() > kMaxPushMessageBytes) {
                    framer_.trace_.line(fmt::format("[ws] Refused a push message longer than {} bytes",
                                                    kMaxPushMessageBytes));
                    framer_.held_.reset();
                }
                return {};
            }
            end = outcome.at;
        }
        parts_.message(std::string_view(held.text).substr(0, end));
        framer_.held_.reset();
        return text.substr(std::min(text.size(), end > before ? end - before : 0));
    }

    void frame(std::string_view all) {
        std::size_t pos = 0;
        while (pos < all.size()) {
            if (all[pos] == '|') {
                ++pos;
                continue;
            }
            const std::size_t bar = all.find('|', pos);
            if (bar == std::string_view::npos) {
                // A bare number (such as a heartbeat count) says nothing, unless the next feed
                // carries on with the rest of a length.
                const std::string_view tail = all.substr(pos);
                if (all_digits(tail)) {
                    if (keep_incomplete_ && tail.size() <= kMaxPrefixDigits) framer_.carried_digits_ = tail;
                    pos = all.size();
                }
                break;
            }
            const std::string_view prefix = all.substr(pos, bar - pos);
            if (!all_digits(prefix)) break;
            const std::size_t units = prefix.size() > kMaxPrefixDigits
                                          ? kMaxPushMessageBytes + 1
                                          : static_cast<std::size_t>(std::stoull(std::string(prefix)));
            const std::string_view rest = all.substr(bar + 1);
            const auto used = rest.empty() || rest.starts_with('{') ? json_message(prefix, units, rest)
                                                                    : other_message(units, rest);
            if (!used) break;
            pos = bar + 1 + *used;
        }
        if (pos < all.size()) parts_.split(all.substr(pos));
    }

private:
    // Bytes of `rest` that the JSON message at its start takes; none when the framing is lost.
    std::optional<std::size_t> json_message(std::string_view prefix, std::size_t units,
                                            std::string_view rest) {
        Taken taken{Span::Short, 0, 0};
        if (units <= kMaxPushMessageBytes) {
            taken = take_units(rest, units);
            if (taken.span == Span::Complete && ends_cleanly(rest, taken.bytes)) {
                parts_.message(rest.substr(0, taken.bytes));
                return taken.bytes;
            }
        }
        // The length and the text disagree: the object's own structure says where it ends.
        JsonExtent extent;
        const auto outcome = extent.scan(rest, 0);
        if (outcome.status == JsonExtent::Status::Complete) {
            parts_.message(rest.substr(0, outcome.at));
            return outcome.at;
        }
        if (outcome.status == JsonExtent::Status::Broken) {
            // A message cut short; the next one may begin with the length the scan ran into.
            std::size_t next = outcome.at;
            while (next > 0 && is_digit(rest[next - 1])) --next;
            parts_.message(rest.substr(0, next));
            return next;
        }
        if (!keep_incomplete_) return std::nullopt;
        if (units > kMaxPushMessageBytes || rest.size() > kMaxPushMessageBytes) {
            framer_.trace_.line(fmt::format("[ws] Refused a push message of {} units: the limit is {}",
                                            prefix, kMaxPushMessageBytes));
            return rest.size();
        }
        framer_.held_ =
            HeldMessage{std::string(rest), units - taken.units, taken.bytes, taken.span != Span::SplitPair,
                        std::move(extent), rest.size()};
        return rest.size();
    }

    // Bytes of `rest` that a message other than JSON takes; such a message is never waited for.
    std::optional<std::size_t> other_message(std::size_t units, std::string_view rest) {
        if (units > kMaxPushMessageBytes) return std::nullopt;
        const Taken taken = take_units(rest, units);
        if (taken.span != Span::Complete) return std::nullopt;
        const std::size_t end = taken.bytes;
        if (end < rest.size() && rest[end] != '|' && !is_digit(rest[end])) return std::nullopt;
        parts_.message(rest.substr(0, end));
        return end;
    }

    AtmosphereFramer& framer_;
    PartReader parts_;
    bool keep_incomplete_;
};

AtmosphereFrame AtmosphereFramer::feed(std::string_view text) { return read(text, true); }

AtmosphereFrame AtmosphereFramer::read(std::string_view text, bool keep_incomplete) {
    AtmosphereFrame frame;
    Reader reader(*this, frame, keep_incomplete);
    std::string joined;
    std::string_view input = text;
    if (held_) {
        input = reader.resume(text);
    } else if (!carried_digits_.empty()) {
        if (!text.empty() && (is_digit(text.front()) || text.front() == '|')) {
            joined = carried_digits_;
            joined.append(text);
            input = joined;
        }
        carried_digits_.clear();
    }
    reader.frame(input);
    return frame;
}

AtmosphereFrame parse_atmosphere_frame(std::string_view text, const Trace& trace) {
    return AtmosphereFramer(trace).read(text, false);
}

}  // namespace pelbrook::dxtrade
