/*
 * Serves market data per connected peer. It remembers the data type each peer asked for, opens a
 * line per peer and ticker id with a first full set of ticks, and on each publish sends a line
 * only the bid, ask or last ticks that differ from what that line last sent. Lines and data types
 * are both keyed by peer, and forget drops both when a peer leaves.
 */
#include "sim/tws/quote_lines.hpp"

#include <algorithm>

#include "sim/tws/request_fields.hpp"
#include "sim/tws/server_messages.hpp"
#include "tws/src/market_data.hpp"
#include "tws/src/messages.hpp"

namespace pelbrook::sim {

namespace {

constexpr int live_bid = 1, live_ask = 2, live_last = 4;
// Delayed data comes under its own tick types.
constexpr int delayed_offset = 65, delayed_last = 68;

bool wants_delayed(int type) {
    return type == static_cast<int>(tws::DataType::Delayed) ||
           type == static_cast<int>(tws::DataType::DelayedFrozen);
}

// The price ticks of `now` that differ from `before` (all of them without `before`).
std::string ticks(int ticker_id, bool delayed, const TickerQuote& now, const TickerQuote* before) {
    auto type = [&](int live) {
        if (!delayed) return live;
        // Delayed bid and ask move up by the offset (1 to 66, 2 to 67), but delayed last is 68
        // rather than 69, so it needs its own constant.
        return live == live_last ? delayed_last : live + delayed_offset;
    };
    std::string out;
    auto tick = [&](int live, double price, double size, double old_price, double old_size) {
        // A tick is skipped only when both price and size match. Without a previous quote every
        // tick is sent, including zeros from an empty quote.
        if (before && price == old_price && size == old_size) return;
        out += encode_tick_price(ticker_id, type(live), price, size);
    };
    auto old = before ? *before : TickerQuote{};
    tick(live_bid, now.bid, now.bid_size, old.bid, old.bid_size);
    tick(live_ask, now.ask, now.ask_size, old.ask, old.ask_size);
    tick(live_last, now.last, now.last_size, old.last, old.last_size);
    return out;
}

}  // namespace

bool QuoteLines::answer(const TwsRequest& request, const std::shared_ptr<TwsPeer>& peer,
                        const Lookup& lookup) {
    namespace out = tws::outgoing;
    const auto& f = request.fields;
    switch (request.msg_id) {
        // The data type is stored with no reply and applies to later subscriptions only.
        case out::req_market_data_type: data_types_[peer.get()] = int_field(f, 2); return true;
        case out::req_mkt_data:
            subscribe(peer, int_field(f, 2), lookup(int_field(f, 3), text_field(f, 4)));
            return true;
        case out::cancel_mkt_data: {
            int ticker_id = int_field(f, 2);
            // Every line of this peer with that ticker id is removed. If none matched, the peer
            // gets notice 300.
            auto gone = std::erase_if(
                lines_, [&](const Line& l) { return l.peer == peer && l.ticker_id == ticker_id; });
            if (gone == 0)
                peer->send(encode_error(ticker_id, 300,
                                        "Can't find EId with tickerId:" + std::to_string(ticker_id)));
            return true;
        }
        default: return false;
    }
}

void QuoteLines::subscribe(const std::shared_ptr<TwsPeer>& peer, int ticker_id,
                           const std::optional<QuotedInstrument>& found) {
    if (!found) {
        peer->send(encode_error(ticker_id, 200, "No security definition has been found for the request"));
        return;
    }
    auto type = data_types_.find(peer.get());
    bool delayed = found->delayed_only;
    // An instrument that only has delayed data needs the peer to have asked first for Delayed or
    // DelayedFrozen; otherwise the peer gets 354 and no line opens. Live instruments ignore the
    // data type.
    if (delayed && (type == data_types_.end() || !wants_delayed(type->second))) {
        peer->send(encode_error(ticker_id, 354, "Requested market data is not subscribed."));
        return;
    }
    // The reply keeps a fixed order: data type, the 10167 notice when delayed, tick parameters,
    // then the first ticks.
    std::string bytes = encode_market_data_type(
        ticker_id, static_cast<int>(delayed ? tws::DataType::Delayed : tws::DataType::Live));
    if (delayed) {
        bytes += encode_error(ticker_id, 10167,
                              "Requested market data is not subscribed. Displaying delayed market data.");
    }
    bytes += encode_tick_req_params(ticker_id, found->min_tick);
    bytes += ticks(ticker_id, delayed, found->quote, nullptr);
    // The line starts with the quote just sent, so the first publish sends only what differs from
    // it.
    lines_.push_back({peer, ticker_id, found->symbol, delayed, found->quote});
    peer->send(bytes);
}

void QuoteLines::publish(const std::string& symbol, const TickerQuote& quote) {
    for (auto& line : lines_) {
        if (line.symbol != symbol) continue;
        auto bytes = ticks(line.ticker_id, line.delayed, quote, &line.sent);
        // The snapshot moves to the new quote even when no tick differed.
        line.sent = quote;
        if (!bytes.empty()) line.peer->send(bytes);
    }
}

void QuoteLines::forget(const TwsPeer& peer) {
    // Lines are matched by raw pointer identity with the peer being removed.
    std::erase_if(lines_, [&](const Line& l) { return l.peer.get() == &peer; });
    data_types_.erase(&peer);
}

}  // namespace pelbrook::sim
