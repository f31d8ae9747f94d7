/*
 * Turns a parsed push envelope into a typed message chosen by its type string. BodyDecoder holds a
 * reference to the envelope and reads the body with the wire readers. The array and typed paths
 * first refuse a body flagged with a duplicate member, and a shape failure falls back to Unhandled
 * carrying the original type and body. Giving up moves type and body out of the envelope, so each
 * decoder decodes once; decode_envelope takes the envelope by value so it owns what is moved.
 */
#include "core/src/dxtrade/decoding.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/src/dxtrade/types.hpp"
#include "core/src/dxtrade/wire_read.hpp"

namespace pelbrook::dxtrade {

using nlohmann::json;

namespace {

// Single-line JSON; invalid UTF-8 is replaced instead of raising, so tracing cannot throw here.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Decodes one envelope's body by its type. A body of the wrong shape becomes Unhandled, untouched.
class BodyDecoder {
public:
    BodyDecoder(WsEnvelope& envelope, const Trace& trace)
        : envelope_(envelope), trace_(trace), account_(value_to_string(envelope.account_id)) {}

    DxTradeMessage decode() {
        const std::string& type = envelope_.type;
        if (type == "ACCOUNTS") return accounts();
        if (type == "ACCOUNT_SWITCHED") return account_switched();
        if (type == "ACCOUNT_METRICS") return account_metrics();
        if (type == "ORDERS") return orders();
        if (type == "POSITIONS") return positions();
        if (type == "QUOTE") return quotes();
        if (type == "TRADE") return trades();
        if (type == "SUMMARY") return summary();
        if (type == "SHORT_LOCATE_DESTINATIONS") return short_locate_destinations();
        if (type == "INSTRUMENTS") return instruments();
        // An unknown type becomes Unhandled without any diagnostic line.
        return unhandled();
    }

private:
    DxTradeMessage accounts() {
        auto body = typed(read_accounts_body);
        if (!body) return failed(body.error());
        return {message::Accounts{std::move(body->available_accounts), std::move(body->current_account)}};
    }

    DxTradeMessage account_switched() {
        std::string id;
        // No duplicate check and no failure path: a missing or non-text accountId yields an empty
        // id.
        if (envelope_.body.is_object()) {
            auto it = envelope_.body.find("accountId");
            if (it != envelope_.body.end() && it->is_string()) id = it->get<std::string>();
        }
        trace_.debug_line(fmt::format("[ws] ACCOUNT_SWITCHED to {}", id));
        return {message::AccountSwitched{std::move(id)}};
    }

    DxTradeMessage account_metrics() {
        auto body = typed(read_account_metrics_body);
        if (!body) return failed(body.error());
        // A readable body without metrics is passed on as Unhandled, with no failure line.
        if (!body->all_metrics) return unhandled();
        return {message::AccountMetrics{account_, std::move(*body->all_metrics)}};
    }

    DxTradeMessage orders() {
        // Writing out the whole body is work worth doing only while tracing.
        if (trace_.debug) trace_.line(fmt::format("[ws] ORDERS raw body: {}", compact(envelope_.body)));
        auto list = entries(read_order);
        if (!list) return failed(list.error());
        // Each order is filled in place from the envelope's account text before it leaves the
        // decoder.
        for (auto& order : *list) normalize_order(order, account_);
        return {message::Orders{account_, std::move(*list)}};
    }

    DxTradeMessage positions() {
        if (trace_.debug) trace_.line(fmt::format("[ws] POSITIONS raw body: {}", compact(envelope_.body)));
        auto list = entries(read_position);
        if (!list) return failed(list.error());
        return {message::Positions{account_, std::move(*list)}};
    }

    DxTradeMessage quotes() {
        auto list = entries(read_quote_wire);
        if (!list) return failed(list.error());
        message::Quotes out;
        out.quotes.reserve(list->size());
        for (auto& wire : *list) {
            // Entries without a symbol are dropped silently, after entries() has already skipped
            // the unreadable ones.
            if (!wire.symbol) continue;
            out.quotes.push_back(
                PriceQuote{wire.bid, wire.ask, wire.mark_price, wire.date, std::move(*wire.symbol)});
        }
        return {std::move(out)};
    }

    DxTradeMessage trades() {
        auto list = entries(read_trade_wire);
        if (!list) return failed(list.error());
        message::Trades out;
        out.quotes.reserve(list->size());
        for (auto& wire : *list) {
            if (!wire.symbol) continue;
            out.quotes.push_back(
                PriceQuote{std::nullopt, std::nullopt, wire.last, wire.time, std::move(*wire.symbol)});
        }
        return {std::move(out)};
    }

    DxTradeMessage summary() {
        auto list = typed_array(read_summary_wire);
        if (!list) return failed(list.error());
        // The summary records are read only to check their shape; the message built carries none
        // of them.
        return {message::Summary{}};
    }

    DxTradeMessage short_locate_destinations() {
        auto body = typed(read_short_locate_destinations_body);
        if (!body) return failed(body.error());
        return {message::ShortLocateDestinations{std::move(body->destination_codes)}};
    }

    DxTradeMessage instruments() {
        auto list = typed_array(read_instrument);
        if (!list) return failed(list.error());
        return {message::Instruments{std::move(*list)}};
    }

    // A member given twice anywhere in the body spoils it before any record is read.
    template <typename Body>
    Result<Body> typed(Result<Body> (*read)(const json&)) {
        // Checked first, so a duplicate anywhere in the body fails even a body the reader would
        // accept.
        if (auto dup = duplicate()) return fail(*dup);
        return read(envelope_.body);
    }

    template <typename Record>
    Result<std::vector<Record>> typed_array(Result<Record> (*read)(const json&)) {
        if (auto dup = duplicate()) return fail(*dup);
        return read_array(envelope_.body, read);
    }

    // Like typed_array, but one unreadable entry is skipped, with a diagnostic, and the rest kept.
    template <typename Record>
    Result<std::vector<Record>> entries(Result<Record> (*read)(const json&)) {
        if (auto dup = duplicate()) return fail(*dup);
        const json& body = envelope_.body;
        if (!body.is_array()) {
            return fail(Error::json(fmt::format("type must be array, but is {}", body.type_name())));
        }
        std::vector<Record> out;
        out.reserve(body.size());
        for (std::size_t i = 0; i < body.size(); ++i) {
            auto record = read(body[i]);
            if (record) {
                out.push_back(std::move(*record));
            } else {
                // This line is written at every trace level, unlike the debug-only line of
                // failed().
                trace_.line(
                    fmt::format("[ws] Skipped {} entry {}: {}", envelope_.type, i, record.error().message()));
            }
        }
        return out;
    }

    std::optional<Error> duplicate() const {
        if (!envelope_.body_duplicate) return std::nullopt;
        return Error::json(fmt::format("duplicate field `{}`", *envelope_.body_duplicate));
    }

    DxTradeMessage failed(const Error& error) {
        trace_.debug_line(fmt::format("[ws] Failed to parse {} body: {}", envelope_.type, error.message()));
        return unhandled();
    }

    DxTradeMessage unhandled() {
        // Moves out of the envelope, leaving it empty; the decoder is not used again after this.
        return {message::Unhandled{std::move(envelope_.type), std::move(envelope_.body)}};
    }

    WsEnvelope& envelope_;
    const Trace& trace_;
    std::string account_;
};

}  // namespace

DxTradeMessage decode_envelope(WsEnvelope envelope, const Trace& trace) {
    // The temporary decoder lives only for this call, so its references to the local envelope and
    // the trace stay valid.
    return BodyDecoder(envelope, trace).decode();
}

}  // namespace pelbrook::dxtrade
