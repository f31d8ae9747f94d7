/*
 * Maps each decoded push message to the broker events the app state applies. broker_events visits
 * the message's variant with one handler per alternative, moving its data into events. Quote,
 * trade and summary messages become one price update per quote, and Unhandled yields no event.
 * apply_message feeds the resulting events to the state in order.
 */
#include "core/src/dxtrade/decoding.hpp"

#include <utility>

#include <fmt/format.h>

namespace pelbrook::dxtrade {

namespace {

// Lets a set of lambdas act as one visitor; std::visit calls the lambda matching the active
// alternative.
template <typename... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};

void push_quotes(std::vector<BrokerEvent>& events, std::vector<PriceQuote>& quotes) {
    // Reserving for the whole list at once means the vector reallocates at most once here.
    events.reserve(events.size() + quotes.size());
    for (auto& quote : quotes) events.emplace_back(event::PriceUpdate{std::move(quote)});
}

}  // namespace

std::vector<BrokerEvent> broker_events(DxTradeMessage decoded, const Trace& trace) {
    std::vector<BrokerEvent> events;
    std::visit(Overloaded{
                   [&](message::Accounts& m) {
                       event::Accounts e;
                       e.accounts.reserve(m.available.size());
                       for (auto& account : m.available)
                           e.accounts.push_back(std::move(account).into_normalized());
                       if (m.current) e.current = std::move(*m.current).into_normalized();
                       events.emplace_back(std::move(e));
                   },
                   [&](message::AccountSwitched& m) {
                       events.emplace_back(event::AccountSwitched{std::move(m.account_id)});
                   },
                   [&](message::AccountMetrics& m) {
                       events.emplace_back(event::AccountMetrics{std::move(m.account), std::move(m.metrics)});
                   },
                   [&](message::Orders& m) {
                       events.emplace_back(event::Orders{std::move(m.account), std::move(m.orders)});
                   },
                   [&](message::Positions& m) {
                       events.emplace_back(event::Positions{std::move(m.account), std::move(m.positions)});
                   },
                   [&](message::Instruments& m) {
                       events.emplace_back(event::Instruments{std::move(m.instruments)});
                   },
                   [&](message::Quotes& m) { push_quotes(events, m.quotes); },
                   [&](message::Trades& m) { push_quotes(events, m.quotes); },
                   [&](message::Summary& m) { push_quotes(events, m.quotes); },
                   [&](message::ShortLocateDestinations& m) {
                       events.emplace_back(event::ShortLocateDestinations{std::move(m.codes)});
                   },
                   [&](message::Unhandled& m) {
                       // Unhandled messages produce no event; only while tracing is the body
                       // written, cut to its first 200 characters.
                       if (!trace.debug) return;
                       const auto body =
                           m.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                       trace.line(fmt::format("[ws] Unhandled message type={} body={:.200}", m.type, body));
                   },
               },
               decoded.value);
    return events;
}

void apply_message(AppState& state, DxTradeMessage decoded, const Trace& trace) {
    // The message is consumed: its data is moved into the events and then into the state.
    for (auto& event : broker_events(std::move(decoded), trace)) state.apply(std::move(event));
}

}  // namespace pelbrook::dxtrade
