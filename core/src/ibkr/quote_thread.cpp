/*
 * Turns the market data line of the front end's chosen symbol into broker events on a thread of
 * its own. follow_quotes loops in short slices. Each pass checks the shutdown flag, the receiver
 * and the connection, reopens the line when the handle's quote symbol has changed, and then waits
 * at most quote_slice for one item. It hands that item to quote_event, which passes price ticks on
 * to price_event. The symbol is only read from the handle here, never set.
 */
#include "core/src/ibkr/quote_thread.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>
#include <utility>

#include "core/src/diagnostics.hpp"
#include "core/src/ibkr/contract.hpp"
#include "tws/src/market_data.hpp"

namespace pelbrook::ibkr {

namespace {

using namespace std::chrono_literals;

// How long one read waits before the thread looks at the wanted symbol and the flag again.
constexpr std::chrono::milliseconds quote_slice{100};

event::PriceUpdate note(const std::string& symbol, std::string text) {
    PriceQuote quote;
    quote.symbol = symbol;
    quote.note = std::move(text);
    return event::PriceUpdate{std::move(quote)};
}

// tick_field gives nothing for tick types it does not know, and of the fields it knows only bid,
// ask and last fill a quote; every other field gives none. The quote carries only the one changed
// price, with the others unset, plus whether the tick type is a delayed one.
std::optional<BrokerEvent> price_event(const std::string& symbol, const tws::TickPrice& tick) {
    const auto field = tws::tick_field(tick.tick_type);
    // No price now (-1 on the wire) changes nothing: the last known price stays on screen.
    if (!field || !tick.price) return std::nullopt;
    PriceQuote quote;
    quote.symbol = symbol;
    switch (*field) {
        case tws::TickField::Bid: quote.bid = tick.price; break;
        case tws::TickField::Ask: quote.ask = tick.price; break;
        case tws::TickField::Last: quote.last = tick.price; break;
        default: return std::nullopt;
    }
    quote.delayed = tws::is_delayed_tick(tick.tick_type);
    return event::PriceUpdate{std::move(quote)};
}

bool is_delayed(std::int32_t type) {
    return type == static_cast<std::int32_t>(tws::DataType::Delayed) ||
           type == static_cast<std::int32_t>(tws::DataType::DelayedFrozen);
}

bool handle_connected(const IbkrHandle& handle) {
    auto client = handle.client();
    return client && (*client)->is_connected();
}

}  // namespace

// Items are tried in turn: price ticks, tick parameters, then the data type. Anything else gives
// none, including the error notices that follow_quotes logs.
std::optional<BrokerEvent> quote_event(const std::string& symbol, const tws::MarketDataItem& item) {
    if (const auto* tick = std::get_if<tws::TickPrice>(&item)) return price_event(symbol, *tick);
    if (const auto* params = std::get_if<tws::TickReqParams>(&item)) {
        // Written as !(x > 0) so that a NaN minimum tick is dropped along with zero and negatives.
        // A tick of 0.01 becomes an instrument with only symbol and priceIncrement 0.01 set.
        if (!(params->min_tick > 0)) return std::nullopt;
        Instrument instrument;
        instrument.symbol = symbol;
        instrument.priceIncrement = params->min_tick;
        return event::Instruments{{std::move(instrument)}};
    }
    // A data type change sends a quote with no prices, only the delayed flag. The flag is true
    // just for the two delayed values that is_delayed checks; live or frozen types give false.
    if (const auto* type = std::get_if<tws::MarketDataType>(&item)) {
        PriceQuote quote;
        quote.symbol = symbol;
        quote.delayed = is_delayed(type->type);
        return event::PriceUpdate{std::move(quote)};
    }
    return std::nullopt;
}

void follow_quotes(const IbkrHandle& handle, const EventSender& sender) {
    const auto& shutdown = *handle.shutdown_flag();
    // symbol is the name the line was opened for. When the wanted symbol is empty, the line is
    // dropped, and from then on each pass finds wanted equal to symbol and no line, so it only
    // sleeps one slice.
    std::string symbol;
    std::optional<tws::Stream<tws::MarketDataItem>> line;
    bool data_type_sent = false;
    for (;;) {
        if (shutdown.load() || !sender.receiver_alive()) return;
        auto client = handle.client();
        if (!client || !(*client)->is_connected()) return;
        if (std::string wanted = handle.quote_symbol(); wanted != symbol) {
            // Dropping the line cancels it at TWS.
            line.reset();
            symbol = std::move(wanted);
            if (symbol.empty()) continue;
            // The flag is set before the request is sent, so a failed request is only logged and
            // is never retried while this call runs.
            if (!data_type_sent) {
                // Accounts without a live subscription then get delayed ticks instead of none.
                data_type_sent = true;
                if (auto sent = (*client)->request_market_data_type(tws::DataType::Delayed); !sent) {
                    diag_line(fmt::format("[ibkr] could not ask for delayed data: {}", sent.error().message));
                }
            }
            auto opened = (*client)->request_market_data(stock_contract(symbol));
            // On a refused request, symbol already holds the new name, so the next pass sees no
            // change and only sleeps. The request is tried again only after the wanted symbol
            // changes.
            if (!opened) {
                if (!sender.send(note(symbol, fmt::format("no market data: {}", opened.error().message))))
                    return;
                continue;
            }
            line = std::move(*opened);
        }
        // The client is released before the wait below; each pass fetches it anew from the handle.
        client->reset();
        if (!line) {
            std::this_thread::sleep_for(quote_slice);
            continue;
        }
        auto next = line->next(quote_slice);
        using Kind = tws::Next<tws::MarketDataItem>::Kind;
        if (next.kind == Kind::Waiting) continue;
        if (next.kind == Kind::Item) {
            // Error notices are logged here and still go through quote_event, which gives none for
            // them.
            if (const auto* warning = std::get_if<tws::ErrorNotice>(&*next.item)) {
                diag_line(
                    fmt::format("[ibkr] market data {}: {} {}", symbol, warning->code, warning->message));
            }
            if (auto event = quote_event(symbol, *next.item); event && !sender.send(std::move(*event)))
                return;
            continue;
        }
        // Refused ("no market data: ...") or the connection closed; the symbol stays chosen, so
        // the line is asked for again only when the front end wants another one.
        line.reset();
        // A failure is sent as a note only while the connection still stands. A closed connection
        // instead ends the thread at the top of the next pass.
        if (next.kind == Kind::Failed && handle_connected(handle) &&
            !sender.send(note(symbol, next.error.message)))
            return;
    }
}

}  // namespace pelbrook::ibkr
