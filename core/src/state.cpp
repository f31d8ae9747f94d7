/*
 * Folds each broker event into AppState: apply dispatches on the event's kind to one handler per
 * kind, and each handler changes only the fields its event concerns. Orders, positions and metrics
 * are kept only for the current account. Lists that arrive before any current account is known are
 * buffered by account id; the next Accounts event applies the current account's buffers and drops
 * every other buffer. Metrics are cached per account, so a switch can show the last known values
 * at once. An event with an empty account id counts as belonging to the current account.
 */
#include "core/src/state.hpp"

#include <algorithm>
#include <type_traits>

#include <fmt/format.h>

namespace pelbrook {

namespace {

// Returns a copy of the cached metrics, or absent when the account has none.
std::optional<AccountMetrics> cached_metrics(const AppState& s, const std::string& id) {
    auto it = s.metrics_cache.find(id);
    if (it == s.metrics_cache.end()) return std::nullopt;
    return it->second;
}

// Positions pushed without a symbol name their instrument only; look it up once, now.
void fill_missing_symbols(std::vector<Position>& positions, const std::vector<Instrument>& instruments) {
    for (auto& p : positions) {
        // Positions that already have a symbol, or that lack an instrument id, are left alone; the
        // first instrument with a matching id supplies the symbol, and a position with no match
        // stays without one.
        if (p.symbol || !p.positionKey || !p.positionKey->instrumentId) continue;
        const auto& wanted = *p.positionKey->instrumentId;
        auto it = std::find_if(instruments.begin(), instruments.end(),
                               [&](const Instrument& i) { return i.id && *i.id == wanted; });
        if (it != instruments.end()) p.symbol = it->symbol;
    }
}

void apply_accounts(AppState& s, event::Accounts e) {
    const auto old_id = s.current_account_id();
    const std::optional<std::string> new_id =
        e.current ? std::optional<std::string>(e.current->id) : std::nullopt;
    debug_line(fmt::format("[state] ACCOUNTS: old_current={} new_current={} available={}", debug_opt(old_id),
                           debug_opt(new_id), e.accounts.size()));
    // Only a change of account clears positions and orders; metrics then come from the cache, or
    // are absent when there is no new current account.
    if (old_id != new_id) {
        s.metrics = new_id ? cached_metrics(s, *new_id) : std::nullopt;
        s.positions.clear();
        s.orders.clear();
        debug_line(fmt::format("[state] Account changed \u2014 metrics_cached={}", s.metrics.has_value()));
    }
    s.current_account = std::move(e.current);
    s.accounts = std::move(e.accounts);
    if (s.current_account) {
        const std::string id = s.current_account->id;
        if (auto it = s.pending_positions.find(id); it != s.pending_positions.end()) {
            auto positions = std::move(it->second);
            s.pending_positions.erase(it);
            // Symbols are filled from the instruments known at this moment.
            fill_missing_symbols(positions, s.instruments);
            debug_line(
                fmt::format("[state] Applying {} buffered positions for account {}", positions.size(), id));
            s.positions = std::move(positions);
        }
        if (auto it = s.pending_orders.find(id); it != s.pending_orders.end()) {
            auto orders = std::move(it->second);
            s.pending_orders.erase(it);
            debug_line(fmt::format("[state] Applying {} buffered orders for account {}", orders.size(), id));
            s.orders = std::move(orders);
        }
    }
    // Every other buffer is dropped; e.g. with lists buffered for A and B and A now current, A's
    // lists are applied and B's are lost, and with no current account all of them are lost.
    s.pending_positions.clear();
    s.pending_orders.clear();
}

void apply_account_switched(AppState& s, event::AccountSwitched e) {
    const auto old_id = s.current_account_id();
    debug_line(fmt::format("[state] ACCOUNT_SWITCHED: old={} new={}", debug_opt(old_id), e.account_id));
    auto it = std::find_if(s.accounts.begin(), s.accounts.end(),
                           [&](const Account& a) { return a.id == e.account_id; });
    // An unknown id leaves the whole state unchanged.
    if (it == s.accounts.end()) {
        debug_line(
            fmt::format("[state] ACCOUNT_SWITCHED: account {} not found in accounts list", e.account_id));
        return;
    }
    const bool same = old_id == e.account_id;
    s.current_account = *it;
    // Reset from the cache even for the same account, so switching to the current account with
    // nothing cached clears its metrics.
    s.metrics = cached_metrics(s, e.account_id);
    if (!same) {
        s.positions.clear();
        s.orders.clear();
    }
    debug_line(fmt::format("[state] Switched to account {}, same={}, metrics_cached={}", e.account_id, same,
                           s.metrics.has_value()));
}

void apply_metrics(AppState& s, event::AccountMetrics e) {
    const bool matches = s.is_current_account(e.account_id);
    debug_line(fmt::format("[state] ACCOUNT_METRICS accountId={} current={} matches={}",
                           debug_text(e.account_id), debug_opt(s.current_account_id()), matches));
    // Metrics for any non-empty id are cached, even when they are not shown; an empty id is not
    // cached, but it still matches and is shown.
    if (!e.account_id.empty()) s.metrics_cache.insert_or_assign(e.account_id, e.metrics);
    if (matches) {
        debug_line(fmt::format("[state] Metrics values: equity={} bp={} openPl={} dayRpl={}",
                               debug_opt(e.metrics.equity), debug_opt(e.metrics.stockBuyingPower),
                               debug_opt(e.metrics.openPl), debug_opt(e.metrics.dayClosedPl)));
        s.metrics = std::move(e.metrics);
    }
}

void apply_orders(AppState& s, event::Orders e) {
    // With no current account, a list tagged with an id is buffered and replaces any earlier list
    // for that id; an empty id takes the next branch, where it is applied directly.
    if (!s.current_account && !e.account_id.empty()) {
        s.pending_orders.insert_or_assign(std::move(e.account_id), std::move(e.orders));
    } else if (s.is_current_account(e.account_id)) {
        s.orders = std::move(e.orders);
    }
}

void apply_positions(AppState& s, event::Positions e) {
    if (!s.current_account && !e.account_id.empty()) {
        s.pending_positions.insert_or_assign(std::move(e.account_id), std::move(e.positions));
    } else if (s.is_current_account(e.account_id)) {
        fill_missing_symbols(e.positions, s.instruments);
        s.positions = std::move(e.positions);
    }
}

void apply_instruments(AppState& s, event::Instruments e) {
    for (auto& instrument : e.instruments) {
        debug_line(fmt::format("[state] INSTRUMENT sym={} additionalFields={}", debug_opt(instrument.symbol),
                               debug_opt(instrument.additionalFields)));
        // Matched by symbol, so a later instrument with the same symbol replaces the earlier one
        // whole, and does not merge with it.
        auto it = std::find_if(s.instruments.begin(), s.instruments.end(),
                               [&](const Instrument& i) { return i.symbol == instrument.symbol; });
        if (it != s.instruments.end()) {
            *it = std::move(instrument);
        } else {
            s.instruments.push_back(std::move(instrument));
        }
    }
}

void apply_price(AppState& s, event::PriceUpdate e) {
    const PriceQuote& q = e.quote;
    debug_line(fmt::format("[state] PRICE_UPDATE symbol={} bid={} ask={} last={}", q.symbol, debug_opt(q.bid),
                           debug_opt(q.ask), debug_opt(q.last)));
    // Fields the update leaves absent keep their old values; e.g. an update with only a bid keeps
    // the stored ask and last.
    auto [it, inserted] = s.quotes.try_emplace(q.symbol);
    PriceQuote& stored = it->second;
    if (inserted) stored.symbol = q.symbol;
    if (q.bid) stored.bid = q.bid;
    if (q.ask) stored.ask = q.ask;
    if (q.last) stored.last = q.last;
    if (q.time) stored.time = q.time;
    if (q.delayed) stored.delayed = q.delayed;
    // Any fresh price clears the old note, and a note sent in the same update is set after that,
    // so it survives.
    if (q.bid || q.ask || q.last) stored.note.reset();
    if (q.note) stored.note = q.note;
}

void apply_short_locate(AppState& s, event::ShortLocateDestinations e) {
    debug_line(fmt::format("[state] SHORT_LOCATE_DESTINATIONS: {}", debug_list(e.destinations)));
    s.short_locate_destinations = std::move(e.destinations);
}

}  // namespace

std::optional<std::string> AppState::current_account_id() const {
    if (!current_account) return std::nullopt;
    return current_account->id;
}

bool AppState::is_current_account(std::string_view account_id) const {
    // True for an empty id or when no account is current, so such events are applied to whatever
    // state is shown.
    return account_id.empty() || !current_account || current_account->id == account_id;
}

void AppState::apply(BrokerEvent event) {
    std::visit(
        [this](auto&& e) {
            using E = std::decay_t<decltype(e)>;
            // An event kind with no branch here compiles to nothing and is ignored.
            if constexpr (std::is_same_v<E, event::Accounts>)
                apply_accounts(*this, std::move(e));
            else if constexpr (std::is_same_v<E, event::AccountSwitched>)
                apply_account_switched(*this, std::move(e));
            else if constexpr (std::is_same_v<E, event::AccountMetrics>)
                apply_metrics(*this, std::move(e));
            else if constexpr (std::is_same_v<E, event::Orders>)
                apply_orders(*this, std::move(e));
            else if constexpr (std::is_same_v<E, event::Positions>)
                apply_positions(*this, std::move(e));
            else if constexpr (std::is_same_v<E, event::Instruments>)
                apply_instruments(*this, std::move(e));
            else if constexpr (std::is_same_v<E, event::PriceUpdate>)
                apply_price(*this, std::move(e));
            else if constexpr (std::is_same_v<E, event::ShortLocateDestinations>)
                apply_short_locate(*this, std::move(e));
        },
        std::move(event));
}

}  // namespace pelbrook
