/*
 * Reads one complete answer from TWS for an account's summary, positions or open orders. Each
 * reader opens a stream on the client and drains it with read_stream, which keeps waiting in
 * read_slice steps until the stream ends, fails or the item callback asks to stop. Rows of other
 * accounts are skipped. The positions and orders readers keep whatever arrived before a failure,
 * together with the failure text; their fetch_ forms log that text and return the list.
 */
#include "core/src/ibkr/snapshot.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <map>
#include <utility>

#include "core/src/diagnostics.hpp"
#include "core/src/ibkr/types.hpp"

namespace pelbrook::ibkr {

namespace {

// Reads `stream` until it stops, handing each item to `take`; `take` returns false to stop early.
// Returns the failure text when the stream failed.
template <typename T, typename Take>
std::optional<std::string> read_stream(tws::Stream<T>& stream, Take take) {
    // Waiting only loops again, because the stream's own time limit turns a silent answer into
    // Failed, and Failed ends the loop.
    for (;;) {
        auto next = stream.next(read_slice);
        switch (next.kind) {
            case tws::Next<T>::Kind::Item:
                if (!take(std::move(*next.item))) return std::nullopt;
                break;
            case tws::Next<T>::Kind::Waiting: break;
            case tws::Next<T>::Kind::Ended: return std::nullopt;
            case tws::Next<T>::Kind::Failed: return next.error.message;
        }
    }
}

// A summary value: a whole decimal number text, nothing else.
std::optional<double> parse_value(const std::string& text) {
    // from_chars takes no leading '+' or spaces, and the end check rejects trailing text: "1234.5"
    // gives 1234.5, while "12 " and "" give none.
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<AccountMetrics> fetch_account_summary(tws::Client& client, const std::string& account) {
    // The summary is asked for the "All" group, and rows are filtered by account afterwards.
    auto stream = client.account_summary("All", ACCOUNT_SUMMARY_TAGS);
    if (!stream) return std::nullopt;
    std::map<std::string, double> values;
    (void)read_stream(*stream, [&](tws::AccountSummaryItem item) {
        if (std::holds_alternative<tws::AccountSummaryEnd>(item)) return false;
        auto& row = std::get<tws::AccountSummaryRow>(item);
        if (row.account != account) return true;
        // A row whose value does not parse is left out. A later row with the same tag replaces the
        // earlier value.
        if (auto value = parse_value(row.value)) values[row.tag] = *value;
        return true;
    });
    stream->cancel();
    // With no usable row the result is none, rather than metrics whose every field is empty.
    if (values.empty()) return std::nullopt;
    return metrics_from_summary(values);
}

Fetched<Position> read_positions(tws::Client& client, const std::string& account) {
    Fetched<Position> out;
    auto stream = client.positions();
    if (!stream) {
        out.failure = stream.error().message;
        return out;
    }
    // An end marker stops the read with no failure. A failure keeps the rows read so far, next to
    // its text.
    out.failure = read_stream(*stream, [&](tws::PositionsItem item) {
        if (std::holds_alternative<tws::PositionEnd>(item)) return false;
        auto& row = std::get<tws::Position>(item);
        // Exactly 0 (or -0) means closed; anything else, even NaN, is shown.
        if (row.account == account && row.position != 0) out.items.push_back(position_from_ibkr(row));
        return true;
    });
    stream->cancel();
    return out;
}

std::vector<Position> fetch_positions(tws::Client& client, const std::string& account) {
    auto fetched = read_positions(client, account);
    if (fetched.failure) diag_warning(fmt::format("[ibkr] failed to fetch positions: {}", *fetched.failure));
    return std::move(fetched.items);
}

Fetched<Order> read_open_orders(tws::Client& client, const std::string& account, OrderSightings& sightings) {
    Fetched<Order> out;
    auto stream = client.all_open_orders();
    if (!stream) {
        out.failure = stream.error().message;
        return out;
    }
    // The pairing lives for this one exchange, so each listed order carries only a status that
    // arrived before its open-order record. A status arriving later is stored, but its result is
    // dropped below. The sightings are shared, so first-seen times carry over from one read to the
    // next.
    OrderPairing pairing(client.client_id(), sightings);
    out.failure = read_stream(*stream, [&](tws::OpenOrdersItem item) {
        // Status records go to the pairing without any account check; only open-order records of
        // other accounts are skipped.
        if (auto* status = std::get_if<tws::OrderStatus>(&item)) {
            (void)pairing.add(*status);
        } else if (auto* open = std::get_if<tws::OpenOrder>(&item); open && open->order.account == account) {
            out.items.push_back(pairing.add(*open));
        }
        return true;
    });
    return out;
}

std::vector<Order> fetch_open_orders(tws::Client& client, const std::string& account,
                                     OrderSightings& sightings) {
    auto fetched = read_open_orders(client, account, sightings);
    if (fetched.failure) diag_warning(fmt::format("[ibkr] failed to fetch open orders: {}", *fetched.failure));
    return std::move(fetched.items);
}

}  // namespace pelbrook::ibkr
